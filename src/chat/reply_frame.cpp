#include "chat/reply_frame.hpp"

namespace corvo::chat {

FrameResult applyReplyFrame(const std::string& frameText, const Json& currentTopic,
                            Json& messageList) {
  using Kind = FrameResult::Kind;
  if (frameText.empty()) return {};
  Json frame = Json::parse(frameText, nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return {Kind::dropped, "", 0, ""};
  const Json topicId = frame.value("topicId", Json());
  if (currentTopic.is_null() || topicId != currentTopic) return {Kind::dropped, "不是当前会话"};
  if (!messageList.is_array()) return {Kind::dropped, "当前消息列表为空"};
  const Json messageId = frame.value("messageId", Json());
  std::optional<std::size_t> target;
  for (std::size_t i = 0; i < messageList.size(); ++i) {
    const Json& m = messageList[i];
    if (m.is_object() && m.contains("id") && m["id"] == messageId) target = i;
  }
  if (!target) return {Kind::dropped, "没有找到对应消息"};
  auto text = frame.find("message");
  if (text == frame.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) {
    return {};
  }
  Json& message = messageList[*target];
  std::string grown;
  if (auto old = message.find("message"); old != message.end() && old->is_string()) {
    grown = old->get<std::string>();
  }
  grown += text->get_ref<const std::string&>();
  message["message"] = std::move(grown);
  return {Kind::applied, "", *target, text->get<std::string>()};
}

}  // namespace corvo::chat
