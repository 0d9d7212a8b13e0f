#include "chat/reply_frame.hpp"

namespace corvo::chat {

FrameResult applyReplyFrame(const std::string& frameText, const Json& currentTopic,
                            Json& messageList) {
  using Kind = FrameResult::Kind;
  if (frameText.empty()) return {};
  Json frame = Json::parse(frameText, nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return {Kind::dropped, "", 0, ""};
  const Json topicId = frame.value("topicId", Json());
  if (currentTopic.is_null() || topicId != currentTopic)
    return {Kind::dropped, "不是当前会话", 0, ""};
  if (!messageList.is_array()) return {Kind::dropped, "当前消息列表为空", 0, ""};
  const Json messageId = frame.value("messageId", Json());
  // Of two messages with the same id the later one grows; the reply is almost always the
  // last message, so the search runs from the end.
  std::optional<std::size_t> target;
  for (std::size_t i = messageList.size(); i-- > 0;) {
    const Json& m = messageList[i];
    if (m.is_object()) {
      auto id = m.find("id");
      if (id != m.end() && *id == messageId) {
        target = i;
        break;
      }
    }
  }
  if (!target) return {Kind::dropped, "没有找到对应消息", 0, ""};
  auto text = frame.find("message");
  if (text == frame.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) {
    return {};
  }
  Json& message = messageList[*target];
  // Grown in place: copying the whole text for every fragment would cost the square of the
  // reply's length.
  Json& stored = message["message"];
  if (!stored.is_string()) stored = std::string();
  stored.get_ref<std::string&>() += text->get_ref<const std::string&>();
  return {Kind::applied, "", *target, text->get<std::string>()};
}

}  // namespace corvo::chat
