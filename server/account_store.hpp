// Accounts, sessions and e-mail verification codes as kept in the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api_reply.hpp"
#include "database.hpp"

namespace corvo::server {

struct Member {
  std::int64_t id = 0;
  std::string email;
  std::string name;
  std::int64_t createdAt = 0;
};

Json toJson(const Member& member);

enum class SessionState { kValid, kExpired, kUnknown };

struct SessionLookup {
  SessionState state = SessionState::kUnknown;
  std::optional<Member> member;
};

struct CodeRequest {
  bool issued = false;
  std::string code;              // set when issued
  std::int64_t waitSeconds = 0;  // set when refused: time left of the cool-down
};

enum class CodeCheck { kAccepted, kWrong };

class AccountStore {
 public:
  explicit AccountStore(Database& db) : db_(db) {}

  SessionLookup findSession(std::string_view token, std::int64_t nowMs);
  std::string createSession(std::int64_t userId, std::int64_t nowMs, std::int64_t ttlMs);
  void deleteSession(std::string_view token);
  // Sessions long past their end are of no use even for telling "expired" from "unknown".
  void purgeSessionsExpiredBefore(std::int64_t ms);

  std::optional<Member> findMember(std::int64_t userId);
  std::optional<Member> findMemberByEmail(std::string_view email);
  std::optional<std::string> passwordHash(std::int64_t userId);
  bool setName(std::int64_t userId, std::string_view name);

  // Refuses a second code for the same address and type inside the cool-down.
  CodeRequest requestCode(std::string_view email, std::string_view type, std::int64_t nowMs,
                          std::int64_t cooldownMs, std::int64_t ttlMs);
  // Checks without using the code up; a wrong guess counts against the code, which dies after
  // a few of them so that six digits cannot be tried through.
  CodeCheck checkCode(std::string_view email, std::string_view type, std::string_view code,
                      std::int64_t nowMs);

  // Both consume the code in the same transaction as the change they authorise; nullopt when
  // the code was used up meanwhile or the address is taken (register) / unknown (reset).
  std::optional<Member> registerWithCode(std::string_view email, std::string_view code,
                                         const std::string& hash, std::string_view name,
                                         std::int64_t nowMs);
  bool resetPasswordWithCode(std::string_view email, std::string_view code, const std::string& hash,
                             std::int64_t nowMs);

 private:
  bool consumeCode(std::string_view email, std::string_view type, std::string_view code,
                   std::int64_t nowMs);

  Database& db_;
};

}  // namespace corvo::server
