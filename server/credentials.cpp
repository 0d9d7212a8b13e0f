/*
 * Wraps libsodium for the account secrets: argon2id password hashes in libsodium's self-describing
 * string form, random session tokens that are stored only as a BLAKE2b digest, and six-digit mail
 * codes. initCrypto runs sodium_init, which libsodium needs before its other calls.
 */
#include "credentials.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace corvo::server {
namespace {

// sodium_bin2hex writes 2*size digits plus a terminating NUL, so the buffer gets one extra byte
// that pop_back drops again: 32 bytes give 65 chars, then 64.
std::string toHex(const unsigned char* data, std::size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

}  // namespace

void initCrypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string hashPassword(std::string_view password) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  // The string written here holds the algorithm, the limits and the salt, so verifyPassword needs
  // only it and the password.
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  // out is NUL-terminated inside STRBYTES, so building from data() stops at the real hash length.
  return std::string(out.data());
}

bool verifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string newSessionToken() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return toHex(bytes.data(), bytes.size());
}

// Unkeyed BLAKE2b with the default 32-byte output, so the digest is 64 hex digits.
std::string tokenDigest(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  return toHex(digest.data(), digest.size());
}

std::string newEmailCode() {
  std::array<char, 8> text{};
  // randombytes_uniform gives 0..999999 without modulo bias, and %06u pads with zeros: 42 becomes
  // "000042"; 8 bytes hold six digits and the NUL.
  std::snprintf(text.data(), text.size(), "%06u", randombytes_uniform(1000000));
  return std::string(text.data());
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  // Length is compared openly because sodium_memcmp needs equal sizes; only the content comparison
  // takes constant time.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace corvo::server
