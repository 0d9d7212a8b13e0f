// Runs replies: takes fragments from the reply source, pushes them to the user's streams, keeps
// the text so far for anyone who reloads the topic meanwhile, and stores the whole reply.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "chat_store.hpp"
#include "reply_hub.hpp"
#include "reply_source.hpp"

namespace corvo::server {

struct ReplyJob {
  std::int64_t userId = 0;
  std::int64_t topicId = 0;
  std::int64_t messageId = 0;
  ReplyRequest request;
};

class ReplyDispatcher {
 public:
  ReplyDispatcher(boost::asio::any_io_executor executor, ChatStore& chats, ReplyHub& hub,
                  ReplySource& source, std::size_t maxPerUser, std::size_t maxTotal);

  // Whether another reply for this user fits within the limits right now.
  bool hasRoom(std::int64_t userId) const;
  void start(ReplyJob job);

  // The text streamed so far of a reply still running, or nullptr.
  const std::string* partialText(std::int64_t messageId) const;
  std::size_t running() const { return running_.size(); }

  // Cancels every running reply; each stores the text it had reached.
  void stop();

 private:
  struct Running {
    ReplyJob job;
    std::string text;
    boost::asio::cancellation_signal cancel;
  };

  boost::asio::awaitable<void> run(std::shared_ptr<Running> reply);

  boost::asio::any_io_executor executor_;
  ChatStore& chats_;
  ReplyHub& hub_;
  ReplySource& source_;
  std::size_t maxPerUser_;
  std::size_t maxTotal_;
  bool stopping_ = false;
  std::unordered_map<std::int64_t, std::shared_ptr<Running>> running_;  // by message id
  std::unordered_map<std::int64_t, std::size_t> perUser_;
};

}  // namespace corvo::server
