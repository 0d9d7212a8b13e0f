// A loopback WebSocket server that plays one script per connection: accept or not, read the
// client's first frame, send the given frames, then close, reset or fall silent. Runs on its
// own thread with blocking calls; for reply stream tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvo::testing {

struct WsScript {
  enum class Opening { handshake, silent, refuse };
  enum class Ending { close, reset, stall };
  Opening opening = Opening::handshake;
  std::vector<std::string> frames;  // sent once the client's first frame has arrived
  Ending ending = Ending::close;
  std::uint16_t closeCode = 1000;
  std::string closeReason;
};

class WsFaultServer {
 public:
  explicit WsFaultServer(WsScript script);
  ~WsFaultServer();
  WsFaultServer(const WsFaultServer&) = delete;
  WsFaultServer& operator=(const WsFaultServer&) = delete;

  // ws://127.0.0.1:PORT (any path is accepted).
  std::string address() const;
  // The first frame of every connection that sent one, in order.
  std::vector<std::string> firstFrames() const;
  int connections() const { return connections_; }

 private:
  void serveOne(int fd);

  WsScript script_;
  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> currentFd_{-1};
  mutable std::mutex mutex_;
  std::vector<std::string> firstFrames_;
  std::thread thread_;
};

}  // namespace corvo::testing
