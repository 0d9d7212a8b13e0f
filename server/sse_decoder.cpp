/*
 * Splits an event-stream body into lines across arbitrary chunk boundaries and calls the sink once
 * per event, at the blank line that ends it. The partial line and collected data persist between
 * feed calls. Fields other than data are ignored.
 */
#include "sse_decoder.hpp"

#include <stdexcept>

namespace corvo::server {

void SseDecoder::feed(std::string_view bytes, const EventSink& sink) {
  for (const char c : bytes) {
    if (c == '\n') {
      std::string_view text = pending_;
      // A CRLF line end loses its CR here; a lone CR is kept as text and does not end the line.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      line(text, sink);
      pending_.clear();
      continue;
    }
    pending_.push_back(c);
    if (pending_.size() > maxEventBytes_) throw std::length_error("event stream line too long");
  }
}

void SseDecoder::line(std::string_view text, const EventSink& sink) {
  if (text.empty()) {
    // An event without data lines is dropped, but "data:" with an empty value still delivers an
    // empty string.
    if (hasData_) sink(data_);
    data_.clear();
    hasData_ = false;
    return;
  }
  if (text.front() == ':') return;  // a comment, often sent as a keep-alive
  const auto colon = text.find(':');
  const std::string_view field = text.substr(0, colon);
  std::string_view value =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field != "data") return;
  // Data lines join with a newline: "data: a" then "data: b" deliver "a\nb".
  if (hasData_) data_.push_back('\n');
  data_.append(value);
  hasData_ = true;
  if (data_.size() > maxEventBytes_) throw std::length_error("event too long");
}

}  // namespace corvo::server
