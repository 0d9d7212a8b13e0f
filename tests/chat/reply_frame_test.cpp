/*
 * Tests applyReplyFrame, which parses one frame's text and checks its topicId against the open
 * topic. It then appends the message fragment to the list entry whose id equals messageId. The
 * call returns a FrameResult with kind, index, appended and warning. The cases cover growth in
 * arrival order and each reason to ignore or drop a frame, with the list left untouched. They also
 * cover duplicate ids and an entry whose message is null.
 */
#include "chat/reply_frame.hpp"

#include <gtest/gtest.h>

namespace corvo::chat {
namespace {

using Kind = FrameResult::Kind;

// A null text leaves the "message" key out, which is how the "missing fragment" case is built.
Json frame(Json topic, Json message, Json text) {
  Json f = Json::object();
  f["topicId"] = topic;
  f["messageId"] = message;
  if (!text.is_null()) f["message"] = text;
  return f;
}

Json twoMessages() {
  return Json::array({{{"id", 10}, {"role", "user"}, {"message", "hi"}},
                      {{"id", 11}, {"role", "assistant"}, {"message", ""}}});
}

TEST(ReplyFrame, FragmentsGrowTheNamedMessageInArrivalOrder) {
  Json list = twoMessages();
  for (const char* piece : {"A", "B", "C"}) {
    // Topic 7 and id 11 name the second entry, so index is 1 and the text grows "" → "A" → "AB" →
    // "ABC".
    FrameResult r = applyReplyFrame(frame(7, 11, piece).dump(), 7, list);
    ASSERT_EQ(r.kind, Kind::applied);
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.appended, piece);
  }
  EXPECT_EQ(list[1]["message"], "ABC");
  EXPECT_EQ(list[0]["message"], "hi");
}

TEST(ReplyFrame, FramesThatCannotBeAppliedAreDroppedWithTheirWarning) {
  struct Case {
    const char* name;
    std::string text;
    Json currentTopic;
    Json list;
    Kind kind;
    std::string warning;
  };
  // In these cases "ignored" means nothing to apply and comes with no warning, and "dropped" means
  // the frame was refused. A dropped frame carries a warning only when it parsed but fit no open
  // topic, list or message. A string topic id "7" does not match the number 7.
  const std::vector<Case> cases = {
      {"empty frame", "", 7, twoMessages(), Kind::ignored, ""},
      {"not JSON", "garbage{", 7, twoMessages(), Kind::dropped, ""},
      {"JSON but not an object", "[1]", 7, twoMessages(), Kind::dropped, ""},
      {"other topic", frame(8, 11, "x").dump(), 7, twoMessages(), Kind::dropped, "不是当前会话"},
      {"id of another type", frame("7", 11, "x").dump(), 7, twoMessages(), Kind::dropped,
       "不是当前会话"},
      {"no topic open", frame(7, 11, "x").dump(), nullptr, nullptr, Kind::dropped, "不是当前会话"},
      {"no message list", frame(7, 11, "x").dump(), 7, nullptr, Kind::dropped, "当前消息列表为空"},
      {"unknown message", frame(7, 99, "x").dump(), 7, twoMessages(), Kind::dropped,
       "没有找到对应消息"},
      {"empty fragment", frame(7, 11, "").dump(), 7, twoMessages(), Kind::ignored, ""},
      {"missing fragment", frame(7, 11, nullptr).dump(), 7, twoMessages(), Kind::ignored, ""},
      {"fragment not text", frame(7, 11, 5).dump(), 7, twoMessages(), Kind::ignored, ""},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    // A copy is taken first so that each case can show the call left the list unchanged.
    Json before = c.list;
    FrameResult r = applyReplyFrame(c.text, c.currentTopic, c.list);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.warning, c.warning);
    EXPECT_EQ(c.list, before);  // nothing changed
  }
}

TEST(ReplyFrame, WithTwoMessagesOfTheSameIdOnlyTheLaterGrows) {
  Json list =
      Json::array({{{"id", "m"}, {"message", "first"}}, {{"id", "m"}, {"message", "second"}}});
  // With duplicate ids the later entry, index 1, is the one grown.
  FrameResult r = applyReplyFrame(frame("t", "m", "+").dump(), "t", list);
  EXPECT_EQ(r.index, 1u);
  EXPECT_EQ(list[0]["message"], "first");
  EXPECT_EQ(list[1]["message"], "second+");
}

TEST(ReplyFrame, AMessageWithoutTextStartsFromEmpty) {
  Json list = Json::array({{{"id", 1}, {"message", nullptr}}});
  // A null message counts as empty, so the first fragment becomes the whole text.
  applyReplyFrame(frame(2, 1, "new").dump(), 2, list);
  EXPECT_EQ(list[0]["message"], "new");
}

}  // namespace
}  // namespace corvo::chat
