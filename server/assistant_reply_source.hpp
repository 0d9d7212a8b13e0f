// The built-in assistant as a reply source: its Markdown cut into fragments of a fixed number
// of code points, one fragment per interval.
#pragma once

#include <chrono>
#include <cstddef>

#include "reply_source.hpp"

namespace corvo::server {

class AssistantReplySource : public ReplySource {
 public:
  AssistantReplySource(std::size_t chunkCodePoints, std::chrono::milliseconds interval,
                       std::size_t minLength)
      : chunk_(chunkCodePoints), interval_(interval), minLength_(minLength) {}

  boost::asio::awaitable<void> stream(const ReplyRequest& request, FragmentSink sink) override;

 private:
  std::size_t chunk_;
  std::chrono::milliseconds interval_;
  std::size_t minLength_;
};

}  // namespace corvo::server
