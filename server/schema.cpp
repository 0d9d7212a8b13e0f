/*
 * Creates the service's SQLite tables and fills the roles table with four built-in roles.
 * createSchema uses IF NOT EXISTS throughout, so it can run on every start without touching
 * existing tables or rows. seedRoles reads the roles table, so it must run after createSchema. It
 * writes only when that table is empty, so a restart never duplicates the seeds.
 */
#include "schema.hpp"

namespace corvo::server {

// Users cascade to their sessions and topics, topics cascade to their messages, and a deleted role
// leaves its topics with a null role_id; SQLite applies these only while foreign key enforcement
// is on. Emails are unique without regard to letter case.
void createSchema(Database& db) {
  // user_version lets a later release tell which layout an existing data folder has.
  db.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  message_num INTEGER NOT NULL DEFAULT 0,
  word_num INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
  token_digest TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS email_codes (
  email TEXT NOT NULL COLLATE NOCASE,
  type TEXT NOT NULL,
  code TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (email, type)
);
CREATE TABLE IF NOT EXISTS roles (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  avatar TEXT NOT NULL,
  prompt TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS topics (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  role_id INTEGER REFERENCES roles(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS topics_by_user ON topics(user_id);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  message TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS messages_by_topic ON messages(topic_id);
PRAGMA user_version = 1;
)sql");
}

void seedRoles(Database& db) {
  // A single existing row skips seeding entirely, so roles deleted from a non-empty table are not
  // re-added.
  auto count = db.prepare("SELECT COUNT(*) FROM roles");
  count.step();
  if (count.columnInt(0) > 0) return;
  struct Seed {
    const char* name;
    const char* avatar;
    const char* prompt;
  };
  static constexpr Seed kSeeds[] = {
      {"写作助手", "writer.svg", "你是一位耐心的写作助手，帮助用户润色和组织文字。"},
      {"翻译官", "translator.svg", "你是一位专业译者，在中文与英文之间准确地翻译。"},
      {"程序员", "programmer.svg", "你是一位经验丰富的程序员，给出可运行的代码和简明的解释。"},
      {"旅行规划师", "traveller.svg", "你是一位旅行规划师，按用户的预算和时间安排行程。"},
  };
  // The inserts share one transaction and are committed together at the end, not one commit per
  // row.
  Transaction tx(db);
  for (const Seed& seed : kSeeds) {
    db.prepare("INSERT INTO roles (name, avatar, prompt) VALUES (?, ?, ?)")
        .bind(1, seed.name)
        .bind(2, seed.avatar)
        .bind(3, seed.prompt)
        .run();
  }
  tx.commit();
}

}  // namespace corvo::server
