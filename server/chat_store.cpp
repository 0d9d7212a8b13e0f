/*
 * Reads and writes topics, messages, roles and per-user usage counters through prepared SQL
 * statements on the shared Database. A send is recorded in one transaction: it may create the
 * topic, stores the user's message and an empty assistant placeholder, and bumps the counters.
 * finishReply later fills that placeholder and adds the reply's length to the word count. Topic
 * queries filter on user_id, so one user's calls never find or delete another's topics.
 */
#include "chat_store.hpp"

#include "utf8_text.hpp"

namespace corvo::server {
namespace {

// Columns are expected as id, name, role_id, created_at; a NULL role_id becomes an empty optional.
TopicRow readTopic(const Statement& row) {
  TopicRow topic{row.columnInt(0), row.columnText(1), std::nullopt, row.columnInt(3)};
  if (!row.columnIsNull(2)) topic.roleId = row.columnInt(2);
  return topic;
}

std::int64_t insertMessage(Database& db, std::int64_t topicId, std::string_view role,
                           std::string_view text, std::int64_t nowMs) {
  db.prepare("INSERT INTO messages (topic_id, role, message, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, topicId)
      .bind(2, role)
      .bind(3, text)
      .bind(4, nowMs)
      .run();
  // The id of the row just inserted through this database connection.
  return db.lastInsertId();
}

}  // namespace

// roleId is written as JSON null for a topic without a role, so the key is always present.
Json toJson(const TopicRow& topic) {
  return Json{{"id", topic.id},
              {"name", topic.name},
              {"roleId", topic.roleId ? Json(*topic.roleId) : Json(nullptr)},
              {"createTime", topic.createdAt}};
}

Json toJson(const MessageRow& message) {
  return Json{{"id", message.id},
              {"topicId", message.topicId},
              {"role", message.role},
              {"message", message.message},
              {"createTime", message.createdAt}};
}

std::vector<TopicRow> ChatStore::listTopics(std::int64_t userId) {
  // Newest first: the topic a user just started is the one they look for.
  auto row = db_.prepare(
      "SELECT id, name, role_id, created_at FROM topics WHERE user_id = ? ORDER BY id DESC");
  row.bind(1, userId);
  std::vector<TopicRow> topics;
  while (row.step()) topics.push_back(readTopic(row));
  return topics;
}

// Filtering on user_id makes another user's topic look like a missing one.
std::optional<TopicRow> ChatStore::findTopic(std::int64_t userId, std::int64_t topicId) {
  auto row =
      db_.prepare("SELECT id, name, role_id, created_at FROM topics WHERE id = ? AND user_id = ?");
  row.bind(1, topicId).bind(2, userId);
  if (!row.step()) return std::nullopt;
  return readTopic(row);
}

TopicRow ChatStore::createTopic(std::int64_t userId, std::string_view name,
                                std::optional<std::int64_t> roleId, std::int64_t nowMs) {
  db_.prepare("INSERT INTO topics (user_id, name, role_id, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, userId)
      .bind(2, name)
      .bind(3, roleId)
      .bind(4, nowMs)
      .run();
  // The row is returned from its inputs and the new id, without being read back.
  return TopicRow{db_.lastInsertId(), std::string(name), roleId, nowMs};
}

bool ChatStore::deleteTopic(std::int64_t userId, std::int64_t topicId) {
  db_.prepare("DELETE FROM topics WHERE id = ? AND user_id = ?")
      .bind(1, topicId)
      .bind(2, userId)
      .run();
  // True only if a row with this id belonged to this user.
  return db_.changes() > 0;
}

// Ordering by id gives insertion order. No ownership check is made here, so callers must check the
// topic first.
std::vector<MessageRow> ChatStore::listMessages(std::int64_t topicId) {
  auto row = db_.prepare(
      "SELECT id, topic_id, role, message, created_at FROM messages WHERE topic_id = ? "
      "ORDER BY id");
  row.bind(1, topicId);
  std::vector<MessageRow> messages;
  while (row.step()) {
    messages.push_back(MessageRow{row.columnInt(0), row.columnInt(1), row.columnText(2),
                                  row.columnText(3), row.columnInt(4)});
  }
  return messages;
}

std::vector<RoleRow> ChatStore::listRoles() {
  auto row = db_.prepare("SELECT id, name, avatar, prompt FROM roles ORDER BY id");
  std::vector<RoleRow> roles;
  while (row.step()) {
    roles.push_back(
        RoleRow{row.columnInt(0), row.columnText(1), row.columnText(2), row.columnText(3)});
  }
  return roles;
}

std::optional<RoleRow> ChatStore::findRole(std::int64_t roleId) {
  auto row = db_.prepare("SELECT id, name, avatar, prompt FROM roles WHERE id = ?");
  row.bind(1, roleId);
  if (!row.step()) return std::nullopt;
  return RoleRow{row.columnInt(0), row.columnText(1), row.columnText(2), row.columnText(3)};
}

SendRecord ChatStore::recordSend(std::int64_t userId, std::optional<std::int64_t> topicId,
                                 std::string_view newTopicName, std::string_view message,
                                 std::int64_t nowMs) {
  // Topic creation, both messages and the counter update are committed together.
  Transaction tx(db_);
  SendRecord record;
  if (topicId) {
    // The topic is looked up again inside the transaction; if it is gone, value() throws
    // std::bad_optional_access.
    record.topic = findTopic(userId, *topicId).value();
  } else {
    record.topic = createTopic(userId, newTopicName, std::nullopt, nowMs);
    record.topicCreated = true;
  }
  const std::int64_t requestId = insertMessage(db_, record.topic.id, "user", message, nowMs);
  // The assistant row starts empty; finishReply later writes its text under this id.
  const std::int64_t replyId = insertMessage(db_, record.topic.id, "assistant", "", nowMs);
  // A send counts one message plus the message's length in code points, so "héllo" adds 5 to
  // word_num.
  db_.prepare(
         "UPDATE users SET message_num = message_num + 1, word_num = word_num + ? "
         "WHERE id = ?")
      .bind(1, static_cast<std::int64_t>(countCodePoints(message)))
      .bind(2, userId)
      .run();
  tx.commit();
  // The returned rows are built after the commit from the values just stored.
  record.request = MessageRow{requestId, record.topic.id, "user", std::string(message), nowMs};
  record.reply = MessageRow{replyId, record.topic.id, "assistant", "", nowMs};
  return record;
}

void ChatStore::finishReply(std::int64_t userId, std::int64_t messageId, std::string_view text) {
  Transaction tx(db_);
  db_.prepare("UPDATE messages SET message = ? WHERE id = ?")
      .bind(1, text)
      .bind(2, messageId)
      .run();
  // The reply's code points join word_num too, so the word quota covers both sides of the
  // conversation.
  db_.prepare("UPDATE users SET word_num = word_num + ? WHERE id = ?")
      .bind(1, static_cast<std::int64_t>(countCodePoints(text)))
      .bind(2, userId)
      .run();
  tx.commit();
}

Usage ChatStore::usage(std::int64_t userId) {
  auto row = db_.prepare("SELECT message_num, word_num FROM users WHERE id = ?");
  row.bind(1, userId);
  // A user with no row reads as an empty Usage.
  if (!row.step()) return {};
  return Usage{row.columnInt(0), row.columnInt(1)};
}

}  // namespace corvo::server
