/*
 * Keeps accounts, sessions and e-mail codes in the users, sessions and email_codes tables through
 * db_. A session is stored only as the digest of its token, so the raw token exists only in
 * createSession's return value, and every lookup digests what the client sends. requestCode
 * replaces the code row for an address and type, and that row's sent_at drives the cool-down while
 * its expires_at and attempts decide in checkCode and consumeCode whether the code still works.
 * registerWithCode and resetPasswordWithCode run their lookup, consumeCode and write inside one
 * Transaction, and consumeCode relies on such a caller to commit its update.
 */
#include "account_store.hpp"

#include "credentials.hpp"

namespace corvo::server {
namespace {

// After five wrong guesses a code counts as dead before its expiry; consumeCode also sets attempts
// to this value to retire a used code.
constexpr std::int64_t kMaxCodeAttempts = 5;

// Reads columns 0 to 3 as id, email, name and created_at, so every query passed here must select
// them first and in that order.
Member readMember(const Statement& row) {
  return Member{row.columnInt(0), row.columnText(1), row.columnText(2), row.columnInt(3)};
}

}  // namespace

Json toJson(const Member& member) {
  return Json{{"id", member.id},
              {"name", member.name},
              {"email", member.email},
              {"createTime", member.createdAt}};
}

SessionLookup AccountStore::findSession(std::string_view token, std::int64_t nowMs) {
  if (token.empty()) return {};
  auto row = db_.prepare(
      "SELECT u.id, u.email, u.name, u.created_at, s.expires_at FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.token_digest = ?");
  row.bind(1, tokenDigest(token));
  if (!row.step()) return {};
  // An expires_at equal to now already counts as expired, and the member is still returned with
  // that state.
  if (row.columnInt(4) <= nowMs) return {SessionState::kExpired, readMember(row)};
  return {SessionState::kValid, readMember(row)};
}

std::string AccountStore::createSession(std::int64_t userId, std::int64_t nowMs,
                                        std::int64_t ttlMs) {
  // Only the digest is written; the returned token is the one copy the client can present.
  std::string token = newSessionToken();
  db_.prepare(
         "INSERT INTO sessions (token_digest, user_id, created_at, expires_at) "
         "VALUES (?, ?, ?, ?)")
      .bind(1, tokenDigest(token))
      .bind(2, userId)
      .bind(3, nowMs)
      .bind(4, nowMs + ttlMs)
      .run();
  return token;
}

void AccountStore::deleteSession(std::string_view token) {
  db_.prepare("DELETE FROM sessions WHERE token_digest = ?").bind(1, tokenDigest(token)).run();
}

// Consumed codes have expires_at 0, so any purge with a positive time removes them together with
// the send time their cool-down used.
void AccountStore::purgeSessionsExpiredBefore(std::int64_t ms) {
  db_.prepare("DELETE FROM sessions WHERE expires_at < ?").bind(1, ms).run();
  db_.prepare("DELETE FROM email_codes WHERE expires_at < ?").bind(1, ms).run();
}

std::optional<Member> AccountStore::findMember(std::int64_t userId) {
  auto row = db_.prepare("SELECT id, email, name, created_at FROM users WHERE id = ?");
  row.bind(1, userId);
  if (!row.step()) return std::nullopt;
  return readMember(row);
}

std::optional<Member> AccountStore::findMemberByEmail(std::string_view email) {
  auto row = db_.prepare("SELECT id, email, name, created_at FROM users WHERE email = ?");
  row.bind(1, email);
  if (!row.step()) return std::nullopt;
  return readMember(row);
}

std::optional<std::string> AccountStore::passwordHash(std::int64_t userId) {
  auto row = db_.prepare("SELECT password_hash FROM users WHERE id = ?");
  row.bind(1, userId);
  if (!row.step()) return std::nullopt;
  return row.columnText(0);
}

bool AccountStore::setName(std::int64_t userId, std::string_view name) {
  db_.prepare("UPDATE users SET name = ? WHERE id = ?").bind(1, name).bind(2, userId).run();
  // True when a row with that id was updated.
  return db_.changes() > 0;
}

CodeRequest AccountStore::requestCode(std::string_view email, std::string_view type,
                                      std::int64_t nowMs, std::int64_t cooldownMs,
                                      std::int64_t ttlMs) {
  Transaction tx(db_);
  auto row = db_.prepare("SELECT sent_at FROM email_codes WHERE email = ? AND type = ?");
  row.bind(1, email).bind(2, type);
  // No row means no earlier code and no cool-down. Example: sent at 10000, cool-down 60000, now
  // 15500 leaves 54500 ms, rounded up to 55 seconds; nothing is written on this path.
  if (row.step()) {
    const std::int64_t readyAt = row.columnInt(0) + cooldownMs;
    if (nowMs < readyAt) {
      return CodeRequest{false, {}, (readyAt - nowMs + 999) / 1000};
    }
  }
  // Replacing the row resets attempts to 0 and moves sent_at to now, which starts the next
  // cool-down.
  CodeRequest result{true, newEmailCode(), 0};
  db_.prepare(
         "INSERT OR REPLACE INTO email_codes (email, type, code, sent_at, expires_at, "
         "attempts) VALUES (?, ?, ?, ?, ?, 0)")
      .bind(1, email)
      .bind(2, type)
      .bind(3, result.code)
      .bind(4, nowMs)
      .bind(5, nowMs + ttlMs)
      .run();
  tx.commit();
  return result;
}

CodeCheck AccountStore::checkCode(std::string_view email, std::string_view type,
                                  std::string_view code, std::int64_t nowMs) {
  Transaction tx(db_);
  auto row = db_.prepare(
      "SELECT code, expires_at, attempts FROM email_codes WHERE email = ? AND type = ?");
  row.bind(1, email).bind(2, type);
  if (!row.step()) return CodeCheck::kWrong;
  const std::string stored = row.columnText(0);
  // A match needs both a future expiry and fewer than five attempts; a dead code is refused even
  // when it matches, and the refusal still adds an attempt.
  const bool alive = row.columnInt(1) > nowMs && row.columnInt(2) < kMaxCodeAttempts;
  if (alive && equalInConstantTime(stored, code)) return CodeCheck::kAccepted;
  // The row is kept (not deleted) so that the cool-down of the address still holds.
  db_.prepare("UPDATE email_codes SET attempts = attempts + 1 WHERE email = ? AND type = ?")
      .bind(1, email)
      .bind(2, type)
      .run();
  tx.commit();
  return CodeCheck::kWrong;
}

// Same test as checkCode, but a wrong guess adds no attempt here.
bool AccountStore::consumeCode(std::string_view email, std::string_view type, std::string_view code,
                               std::int64_t nowMs) {
  auto row = db_.prepare(
      "SELECT code, expires_at, attempts FROM email_codes WHERE email = ? AND type = ?");
  row.bind(1, email).bind(2, type);
  if (!row.step()) return false;
  if (row.columnInt(1) <= nowMs || row.columnInt(2) >= kMaxCodeAttempts ||
      !equalInConstantTime(row.columnText(0), code)) {
    return false;
  }
  // Single use: the code dies, its send time stays for the cool-down.
  db_.prepare("UPDATE email_codes SET expires_at = 0, attempts = ? WHERE email = ? AND type = ?")
      .bind(1, kMaxCodeAttempts)
      .bind(2, email)
      .bind(3, type)
      .run();
  return true;
}

std::optional<Member> AccountStore::registerWithCode(std::string_view email, std::string_view code,
                                                     const std::string& hash, std::string_view name,
                                                     std::int64_t nowMs) {
  Transaction tx(db_);
  // Checked again inside the transaction, since the address may have been registered after the
  // endpoint's own check.
  if (findMemberByEmail(email)) return std::nullopt;
  if (!consumeCode(email, "register", code, nowMs)) return std::nullopt;
  db_.prepare("INSERT INTO users (email, password_hash, name, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, email)
      .bind(2, hash)
      .bind(3, name)
      .bind(4, nowMs)
      .run();
  // Built from the inputs and the new row id rather than by rereading the row.
  Member member{db_.lastInsertId(), std::string(email), std::string(name), nowMs};
  tx.commit();
  return member;
}

bool AccountStore::resetPasswordWithCode(std::string_view email, std::string_view code,
                                         const std::string& hash, std::int64_t nowMs) {
  Transaction tx(db_);
  const auto member = findMemberByEmail(email);
  if (!member) return false;
  if (!consumeCode(email, "reset", code, nowMs)) return false;
  db_.prepare("UPDATE users SET password_hash = ? WHERE id = ?")
      .bind(1, hash)
      .bind(2, member->id)
      .run();
  // A new password ends every session that the old one opened.
  db_.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, member->id).run();
  tx.commit();
  return true;
}

}  // namespace corvo::server
