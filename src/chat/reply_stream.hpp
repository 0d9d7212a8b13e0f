// One WebSocket connection of the reply stream: opened and authenticated with the session
// token as its only outgoing frame, then delivering the service's text frames until it ends.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvo::chat {

class ReplyStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stream's address: the configured WebSocket address with the path "/ws"; an http(s)
// address is given the ws(s) scheme.
std::string replyStreamAddress(const std::string& configured);

class ReplyStream {
 public:
  struct Handlers {
    std::function<void(const std::string& text)> onFrame;
    std::function<void(const std::string& details)> onClose;
    std::function<void(const std::string& details)> onError;
  };

  // Bounds an opening that would otherwise leave the waiting send waiting forever.
  static constexpr std::chrono::seconds kOpenLimit{20};
  // Larger frames end the connection instead of exhausting memory.
  static constexpr std::size_t kFrameLimit = 4 * 1024 * 1024;

  virtual ~ReplyStream() = default;

  // Connects, completes the handshake and sends `tokenFrame`; throws ReplyStreamError when
  // any of that fails or takes longer than kOpenLimit. `tls` must outlive the stream.
  static boost::asio::awaitable<std::shared_ptr<ReplyStream>> open(
      boost::asio::any_io_executor executor, const std::string& address,
      boost::asio::ssl::context& tls, std::string tokenFrame,
      std::chrono::milliseconds openLimit = kOpenLimit);

  // Starts delivering frames. Handlers run on the stream's executor, in arrival order; after
  // onClose (which follows onError when the connection failed) nothing more is delivered.
  virtual void start(Handlers handlers) = 0;

  // Ends the connection without calling any handler (used only when the program stops).
  virtual void abandon() = 0;
};

}  // namespace corvo::chat
