// The open reply streams of every user. A reply goes to all of a user's streams at once, so
// two windows of the same account watch the same text grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api_reply.hpp"

namespace corvo::server {

class ReplySocket {
 public:
  virtual ~ReplySocket() = default;
  virtual void push(std::shared_ptr<const std::string> frame) = 0;
  // Ends the stream politely (close frame "going away") once queued frames are out.
  virtual void shutdown() = 0;
};

class ReplyHub {
 public:
  void add(std::int64_t userId, const std::shared_ptr<ReplySocket>& socket);
  void remove(std::int64_t userId, const ReplySocket* socket);

  // Sends one ReplyFrame {topicId, messageId, message}; answers how many streams got it.
  std::size_t publish(std::int64_t userId, std::int64_t topicId, std::int64_t messageId,
                      const std::string& fragment);

  std::size_t streamCount(std::int64_t userId) const;
  std::size_t streamCount() const;
  void shutdownAll();

 private:
  std::unordered_map<std::int64_t, std::vector<std::weak_ptr<ReplySocket>>> sockets_;
};

}  // namespace corvo::server
