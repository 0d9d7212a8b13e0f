// Incremental reader of a text/event-stream body: bytes go in as they arrive, the data of each
// complete event comes out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvo::server {

class SseDecoder {
 public:
  using EventSink = std::function<void(std::string_view data)>;

  explicit SseDecoder(std::size_t maxEventBytes = 1024 * 1024) : maxEventBytes_(maxEventBytes) {}

  // Throws std::length_error when one line or event grows beyond the limit.
  void feed(std::string_view bytes, const EventSink& sink);

 private:
  void line(std::string_view text, const EventSink& sink);

  std::size_t maxEventBytes_;
  std::string pending_;  // an incomplete line
  std::string data_;     // data lines of the event being read
  bool hasData_ = false;
};

}  // namespace corvo::server
