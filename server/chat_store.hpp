// Topics, messages, roles and usage counters as kept in the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_reply.hpp"
#include "database.hpp"

namespace corvo::server {

struct TopicRow {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> roleId;
  std::int64_t createdAt = 0;
};

struct MessageRow {
  std::int64_t id = 0;
  std::int64_t topicId = 0;
  std::string role;  // "user" or "assistant"
  std::string message;
  std::int64_t createdAt = 0;
};

struct RoleRow {
  std::int64_t id = 0;
  std::string name;
  std::string avatar;  // file name under DATA/avatars/
  std::string prompt;
};

struct Usage {
  std::int64_t messageNum = 0;
  std::int64_t wordNum = 0;
};

// What one send wrote: the topic it went to (new or existing), and its two messages.
struct SendRecord {
  TopicRow topic;
  bool topicCreated = false;
  MessageRow request;
  MessageRow reply;
};

Json toJson(const TopicRow& topic);
Json toJson(const MessageRow& message);

class ChatStore {
 public:
  explicit ChatStore(Database& db) : db_(db) {}

  std::vector<TopicRow> listTopics(std::int64_t userId);
  std::optional<TopicRow> findTopic(std::int64_t userId, std::int64_t topicId);
  TopicRow createTopic(std::int64_t userId, std::string_view name,
                       std::optional<std::int64_t> roleId, std::int64_t nowMs);
  bool deleteTopic(std::int64_t userId, std::int64_t topicId);

  std::vector<MessageRow> listMessages(std::int64_t topicId);

  std::vector<RoleRow> listRoles();
  std::optional<RoleRow> findRole(std::int64_t roleId);

  // Creates the topic when `topicId` is empty, stores the user's message and an empty reply,
  // and counts the message; all or nothing.
  SendRecord recordSend(std::int64_t userId, std::optional<std::int64_t> topicId,
                        std::string_view newTopicName, std::string_view message,
                        std::int64_t nowMs);
  // Stores the whole reply text and counts its characters.
  void finishReply(std::int64_t userId, std::int64_t messageId, std::string_view text);

  Usage usage(std::int64_t userId);

 private:
  Database& db_;
};

}  // namespace corvo::server
