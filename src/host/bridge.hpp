// The message protocol between the page and the native side: commands with an asynchronous
// answer, and events both ways. Transports hand raw message text in and get text back out.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <functional>
#include <string>

#include "host/command_router.hpp"
#include "host/json.hpp"

namespace corvo::host {

class Bridge {
 public:
  using Send = std::function<void(std::string)>;

  // Larger messages are refused before parsing, so a runaway page cannot exhaust memory.
  static constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;

  Bridge(boost::asio::any_io_executor core, const CommandRouter& router);

  // The page that receives events; a new page replaces the previous one. Any thread.
  void attachPage(Send sendToPage);
  void detachPage();

  // One message from the page. Any thread; handled on the core thread. `answer` is called
  // once, on the core thread, for a command (also a malformed one) and never for an event.
  void receive(std::string text, Send answer);

  // Sends an event to the attached page, if any. Any thread.
  void emit(std::string event, Json payload);

  // Builds the text of an event message; backends use it for events they raise themselves.
  static std::string eventMessage(const std::string& event, const Json& payload);

 private:
  void handle(std::string text, const Send& answer);

  boost::asio::any_io_executor core_;
  const CommandRouter& router_;
  Send page_;  // touched only on the core thread
};

}  // namespace corvo::host
