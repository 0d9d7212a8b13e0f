// Topics, messages, roles, sending and the usage summary.
#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include "api_service.hpp"
#include "json_fields.hpp"
#include "utf8_text.hpp"
#include "wall_clock.hpp"

namespace corvo::server {

namespace asio = boost::asio;

namespace {

// Limits on names and messages count Unicode code points, not bytes.
constexpr std::size_t kMaxTopicName = 50;
constexpr std::size_t kNewTopicNameLength = 20;
constexpr std::size_t kMaxMessage = 8000;
constexpr std::string_view kUnknownTopic = "会话不存在";

// Names a new topic after the message's first line, trimmed and cut to 20 code points. For
// example, "  Hi there\nmore" becomes "Hi there", and a message of only whitespace gives an empty
// name.
std::string topicNameFromMessage(std::string_view message) {
  std::string_view text = trimSpace(message);
  const auto lineEnd = text.find('\n');
  text = trimSpace(text.substr(0, lineEnd));
  return std::string(prefixCodePoints(text, kNewTopicNameLength));
}

}  // namespace

// member is never null here, because the route table marks this route as needing a session. The
// same holds for every handler below that reads member.
asio::awaitable<ApiOutcome> ApiService::listTopics(const ApiRequest&, const Member* member) {
  Json list = Json::array();
  for (const TopicRow& topic : deps_.chats.listTopics(member->id)) list.push_back(toJson(topic));
  co_return ApiOutcome{success(std::move(list)), {}};
}

asio::awaitable<ApiOutcome> ApiService::createTopic(const ApiRequest& request,
                                                    const Member* member) {
  const std::string* nameParam = request.queryValue("name");
  const std::string* roleParam = request.queryValue("roleId");
  std::optional<std::int64_t> roleId;
  std::optional<RoleRow> role;
  // An absent or empty roleId makes a topic without a role; a given id must name an existing role.
  if (roleParam && !roleParam->empty()) {
    roleId = parseId(*roleParam);
    role = deps_.chats.findRole(*roleId);
    if (!role) co_return ApiOutcome{businessError("角色不存在"), {}};
  }
  std::string name(trimSpace(nameParam ? *nameParam : std::string()));
  // handle turns this BadRequest into a 400 answer.
  if (!isValidUtf8(name)) throw BadRequest("会话名称不是有效的 UTF-8");
  if (countCodePoints(name) > kMaxTopicName) {
    co_return ApiOutcome{businessError("会话名称不能超过50个字符"), {}};
  }
  // The length check runs before this default applies, so a role name longer than 50 code points
  // is still used as is.
  if (name.empty()) name = role ? role->name : std::string("新的会话");
  const TopicRow topic = deps_.chats.createTopic(member->id, name, roleId, nowMillis());
  co_return ApiOutcome{success(toJson(topic)), {}};
}

asio::awaitable<ApiOutcome> ApiService::deleteTopic(const ApiRequest& request,
                                                    const Member* member) {
  const std::int64_t topicId = parseId(request.segments.at(2));
  if (!deps_.chats.deleteTopic(member->id, topicId)) {
    co_return ApiOutcome{businessError(kUnknownTopic), {}};
  }
  co_return ApiOutcome{success(), {}};
}

asio::awaitable<ApiOutcome> ApiService::listMessages(const ApiRequest& request,
                                                     const Member* member) {
  const std::int64_t topicId = parseId(request.segments.at(1));
  if (!deps_.chats.findTopic(member->id, topicId)) {
    co_return ApiOutcome{businessError(kUnknownTopic), {}};
  }
  Json list = Json::array();
  for (MessageRow& message : deps_.chats.listMessages(topicId)) {
    // A reply still streaming shows the text sent so far: fragments that arrive after this
    // answer then continue it exactly.
    if (const std::string* partial = deps_.replies.partialText(message.id)) {
      message.message = *partial;
    }
    list.push_back(toJson(message));
  }
  co_return ApiOutcome{success(std::move(list)), {}};
}

asio::awaitable<ApiOutcome> ApiService::listRoles(const ApiRequest& request, const Member*) {
  Json list = Json::array();
  for (const RoleRow& role : deps_.chats.listRoles()) {
    // The stored avatar is a file name; the URL is built from request.baseUrl plus the static
    // avatars route.
    list.push_back({{"id", role.id},
                    {"name", role.name},
                    {"avatar", request.baseUrl + "/static/avatars/" + role.avatar}});
  }
  co_return ApiOutcome{success(std::move(list)), {}};
}

asio::awaitable<ApiOutcome> ApiService::sendChat(const ApiRequest& request, const Member* member) {
  const Json body = parseJsonObject(request.body);
  const std::string message = requireString(body, "message");
  const std::optional<std::int64_t> topicId = optionalId(body, "topicId");
  const bool withContext = optionalBool(body, "withContext", false);
  optionalBool(body, "sse", true);  // replies always stream; the field is only checked

  // Each check below returns before recordSend, so a refused send stores nothing and uses no
  // quota.
  if (trimSpace(message).empty()) co_return ApiOutcome{businessError("消息内容不能为空"), {}};
  if (countCodePoints(message) > kMaxMessage) {
    co_return ApiOutcome{businessError("消息不能超过8000个字符"), {}};
  }
  std::optional<TopicRow> topic;
  if (topicId) {
    topic = deps_.chats.findTopic(member->id, *topicId);
    if (!topic) co_return ApiOutcome{businessError(kUnknownTopic), {}};
  }
  const Usage used = deps_.chats.usage(member->id);
  const ServerOptions& options = deps_.options;
  // A quota of 0 or less means no limit. Usage counts sends already stored, so with quotaMessages
  // 10 and 9 used the send passes and the next one is refused.
  if (options.quotaMessages > 0 && used.messageNum >= options.quotaMessages) {
    co_return ApiOutcome{businessError("可用消息数已用完"), {}};
  }
  if (options.quotaWords > 0 && used.wordNum >= options.quotaWords) {
    co_return ApiOutcome{businessError("可用字数已用完"), {}};
  }
  // Refused while the dispatcher reports no room for another reply of this member.
  if (!deps_.replies.hasRoom(member->id)) {
    co_return ApiOutcome{businessError("回复生成中，请稍后再试"), {}};
  }

  ReplyRequest reply;
  reply.message = message;
  if (topic && topic->roleId) {
    if (const auto role = deps_.chats.findRole(*topic->roleId)) {
      reply.roleName = role->name;
      reply.rolePrompt = role->prompt;
    }
  }
  // Context is every earlier settled message of the topic in id order. A new topic, or withContext
  // false, sends none.
  if (topic && withContext) {
    for (const MessageRow& earlier : deps_.chats.listMessages(topic->id)) {
      // Replies still streaming are left out: their text is not settled yet.
      if (earlier.message.empty() || deps_.replies.partialText(earlier.id)) continue;
      reply.context.push_back(ReplyTurn{earlier.role, earlier.message});
    }
  }

  // The name is computed even for an existing topic; recordSend uses it only when it creates one.
  std::string newName = topicNameFromMessage(message);
  if (newName.empty()) newName = "新的会话";
  const SendRecord record =
      deps_.chats.recordSend(member->id, topicId, newName, message, nowMillis());

  Json result = {{"reqMessage", toJson(record.request)}, {"respMessage", toJson(record.reply)}};
  if (record.topicCreated) result["newTopic"] = toJson(record.topic);
  ReplyJob job{member->id, record.topic.id, record.reply.id, std::move(reply)};
  // Starting the reply is deferred to afterWrite, so the client receives both message ids before
  // any fragment. The lambda keeps a pointer to the dispatcher, which must outlive the write.
  co_return ApiOutcome{success(std::move(result)),
                       [replies = &deps_.replies, job = std::move(job)]() mutable {
                         replies->start(std::move(job));
                       }};
}

asio::awaitable<ApiOutcome> ApiService::summary(const ApiRequest&, const Member* member) {
  const Usage used = deps_.chats.usage(member->id);
  Json data = {{"messageNum", used.messageNum}, {"wordNum", used.wordNum}};
  // Left counts exist only where a quota is set; without one the client shows "unlimited".
  if (deps_.options.quotaMessages > 0) {
    // Left counts never go negative: quotaMessages 50 with 60 used gives leftMessage 0.
    data["leftMessage"] = std::max<std::int64_t>(0, deps_.options.quotaMessages - used.messageNum);
  }
  if (deps_.options.quotaWords > 0) {
    data["leftWord"] = std::max<std::int64_t>(0, deps_.options.quotaWords - used.wordNum);
  }
  co_return ApiOutcome{success(std::move(data)), {}};
}

}  // namespace corvo::server
