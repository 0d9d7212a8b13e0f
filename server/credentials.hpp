// Secrets of the account system: argon2id password hashes, session tokens and e-mail codes.
#pragma once

#include <string>
#include <string_view>

namespace corvo::server {

// Throws std::runtime_error when libsodium cannot be initialised.
void initCrypto();

// Slow by design (argon2id, interactive limits): call it off the event loop.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string newSessionToken();

// Only the digest of a token is stored, so a copy of the database does not hand out sessions.
std::string tokenDigest(std::string_view token);

// Six decimal digits, uniformly drawn.
std::string newEmailCode();

bool equalInConstantTime(std::string_view a, std::string_view b);

}  // namespace corvo::server
