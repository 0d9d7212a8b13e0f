// How one frame of the reply stream is applied to the open topic's messages.
#pragma once

#include <optional>
#include <string>

#include "host/json.hpp"

namespace corvo::chat {

struct FrameResult {
  enum class Kind { ignored, dropped, applied };
  Kind kind = Kind::ignored;
  std::string warning;    // for `dropped`: the diagnostic text
  std::size_t index = 0;  // for `applied`: the message that grew
  std::string appended;   // for `applied`: the text added to it
};

// `messageList` is null when no topic is open; the target message's text grows in place.
FrameResult applyReplyFrame(const std::string& frameText, const Json& currentTopic,
                            Json& messageList);

}  // namespace corvo::chat
