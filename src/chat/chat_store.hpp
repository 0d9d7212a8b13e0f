// Everything the client knows about conversations: the topic list, the open topic, its
// messages and the reply stream. Runs on the core thread; every change is published to the
// view's mirror, a reply fragment as the fragment alone.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chat/reply_stream.hpp"
#include "host/json.hpp"
#include "service/api_client.hpp"
#include "session/credential_store.hpp"

namespace corvo::chat {

// nullopt when the operation succeeded, else the error it failed with.
using Failure = std::optional<service::ApiError>;

class ChatStore {
 public:
  struct Hooks {
    // Receives {"set": {field: value, ...}} or {"append": {"index": i, "text": t}}.
    std::function<void(const Json& change)> publish;
    // The narrow-window and side-panel flags.
    std::function<bool()> isNarrow;
    std::function<bool()> asideOpen;
    std::function<void(bool)> setAsideOpen;
    // Tells the user that the reply stream could not be opened.
    std::function<void(const std::string& text)> notifyStreamFailure;
  };

  ChatStore(boost::asio::any_io_executor core, service::ApiClient& api,
            session::CredentialStore& creds, boost::asio::ssl::context& tls,
            std::string streamAddress, Hooks hooks);
  ~ChatStore();

  Json snapshot() const;
  const Json& topicList() const { return topicList_; }
  const Json& currentTopic() const { return currentTopic_; }
  const Json& messageList() const { return messageList_; }
  bool topicListLoading() const { return topicListLoading_ > 0; }
  bool messageListLoading() const { return messageListLoading_ > 0; }
  bool hasStream() const { return ws_ != nullptr; }

  boost::asio::awaitable<Failure> init();
  boost::asio::awaitable<Failure> flushAll();
  boost::asio::awaitable<Failure> flushTopicList();
  boost::asio::awaitable<Failure> flushCurrentMessage();
  boost::asio::awaitable<Failure> addTopic(std::string name, Json roleId);
  boost::asio::awaitable<Failure> sendMessage(std::string text, bool withContext = false);
  boost::asio::awaitable<Failure> removeTopic(Json id);
  boost::asio::awaitable<Failure> switchTopic(Json id);
  boost::asio::awaitable<Failure> initWebSocket();

 private:
  void set(const char* field, const Json& value);
  void setCurrentTopic(Json id);
  // Replacing the list outdates every message load still under way.
  void setMessageList(Json list);
  void raiseTopicLoading();
  void lowerTopicLoading();
  void raiseMessageLoading();
  void lowerMessageLoading();
  void dropStream(const std::shared_ptr<ReplyStream>& which);
  void onFrame(const std::string& text);

  boost::asio::any_io_executor core_;
  service::ApiClient& api_;
  session::CredentialStore& creds_;
  boost::asio::ssl::context& tls_;
  std::string streamAddress_;
  Hooks hooks_;

  Json topicList_ = Json::array();
  Json currentTopic_;  // null: no topic open
  Json messageList_;   // null: none; else an array
  // Counters, so that overlapping loads keep the flag up until the last one ends.
  int topicListLoading_ = 0;
  int messageListLoading_ = 0;
  // Bumped whenever the message list is replaced or the open topic changes; a load that
  // finds it changed when its answer arrives is late and its result is dropped.
  std::uint64_t messageGeneration_ = 0;
  std::shared_ptr<ReplyStream> ws_;
};

}  // namespace corvo::chat
