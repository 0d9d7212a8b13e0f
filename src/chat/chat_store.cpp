/*
 * Keeps the chat state (the topic list, the open topic, its messages and the reply stream) and
 * publishes each change through hooks_.publish as a "set" change, or as an "append" change for one
 * reply fragment. Loads go through the API client and report a Failure instead of throwing. The
 * flush methods nest, so topic and message loading are counters rather than flags. A generation
 * number, bumped on every list replacement and topic change, lets a message load that returns late
 * discard its answer. The reply stream opens lazily on the first send, and its close and error
 * handlers only act while their stream is still ws_.
 */
#include "chat/chat_store.hpp"

#include <spdlog/spdlog.h>

#include "chat/reply_frame.hpp"
#include "service/endpoints.hpp"
#include "service/records.hpp"

namespace corvo::chat {

namespace asio = boost::asio;
using service::ApiResult;

namespace {

// Turns a result into the Failure convention: nullopt on success, otherwise the result's error.
Failure failureOf(const ApiResult& r) {
  if (r.ok()) return std::nullopt;
  return r.error();
}

}  // namespace

ChatStore::ChatStore(asio::any_io_executor core, service::ApiClient& api,
                     session::CredentialStore& creds, asio::ssl::context& tls,
                     std::string streamAddress, Hooks hooks)
    : core_(std::move(core)),
      api_(api),
      creds_(creds),
      tls_(tls),
      streamAddress_(std::move(streamAddress)),
      hooks_(std::move(hooks)) {}

// abandon closes the socket without running any handler, so the lambdas that capture this are not
// called after destruction.
ChatStore::~ChatStore() {
  if (ws_) ws_->abandon();
}

Json ChatStore::snapshot() const {
  return {{"topicList", topicList_},
          {"topicListLoading", topicListLoading()},
          {"currentTopic", currentTopic_},
          {"messageList", messageList_},
          {"messageListLoading", messageListLoading()},
          {"ws", hasStream()}};
}

// Every setter funnels through here; without a publish hook the change stays local and the view is
// never told.
void ChatStore::set(const char* field, const Json& value) {
  if (hooks_.publish) hooks_.publish({{"set", {{field, value}}}});
}

// Re-selecting the same topic keeps the generation, so a load already under way for that topic
// still lands.
void ChatStore::setCurrentTopic(Json id) {
  if (id != currentTopic_) ++messageGeneration_;
  currentTopic_ = std::move(id);
  set("currentTopic", currentTopic_);
}

// Bumps the generation unconditionally, even for an equal list, so any load started before this
// call drops its answer.
void ChatStore::setMessageList(Json list) {
  ++messageGeneration_;
  messageList_ = std::move(list);
  set("messageList", messageList_);
}

// Only the 0 to 1 and 1 to 0 transitions publish, so nested loads (flushTopicList calling
// flushCurrentMessage) show one continuous loading state; raise and lower must pair on every path,
// failures included.
void ChatStore::raiseTopicLoading() {
  if (topicListLoading_++ == 0) set("topicListLoading", true);
}
void ChatStore::lowerTopicLoading() {
  if (--topicListLoading_ == 0) set("topicListLoading", false);
}
void ChatStore::raiseMessageLoading() {
  if (messageListLoading_++ == 0) set("messageListLoading", true);
}
void ChatStore::lowerMessageLoading() {
  if (--messageListLoading_ == 0) set("messageListLoading", false);
}

// Clears topic and messages first, so the view starts empty and any load still running is
// outdated, then loads everything.
asio::awaitable<Failure> ChatStore::init() {
  setCurrentTopic(nullptr);
  setMessageList(nullptr);
  co_return co_await flushAll();
}

// Stops at the first failure: when the topic list fails, messages are not loaded.
asio::awaitable<Failure> ChatStore::flushAll() {
  if (Failure f = co_await flushTopicList()) co_return f;
  co_return co_await flushCurrentMessage();
}

asio::awaitable<Failure> ChatStore::flushTopicList() {
  raiseTopicLoading();
  ApiResult r = co_await service::listTopics(api_);
  if (r.ok()) {
    const Json& data = service::dataOf(r.envelope());
    // A non-array payload becomes an empty list, so topicList_ is an array after every successful
    // load.
    topicList_ = data.is_array() ? data : Json::array();
    set("topicList", topicList_);
    // If the open topic is no longer in the new list, it is closed and the message list cleared;
    // the inner flush's own failure is not reported here.
    if (!currentTopic_.is_null()) {
      bool stillThere = false;
      for (const auto& t : topicList_)
        stillThere = stillThere || service::fieldOf(t, "id") == currentTopic_;
      if (!stillThere) {
        setCurrentTopic(nullptr);
        co_await flushCurrentMessage();
      }
    }
  }
  lowerTopicLoading();
  // Reports only the topic list's own outcome.
  co_return failureOf(r);
}

asio::awaitable<Failure> ChatStore::flushCurrentMessage() {
  raiseMessageLoading();
  // Stays nullopt when no topic is open and when a late answer is dropped.
  Failure failure;
  if (currentTopic_.is_null()) {
    setMessageList(nullptr);
  } else {
    // Taken before the await. Example: a load for topic A starts at generation 5, switchTopic(B)
    // makes it 6, and A's messages then arrive and are dropped.
    const std::uint64_t generation = messageGeneration_;
    ApiResult r = co_await service::listMessages(api_, currentTopic_);
    if (!r.ok()) {
      failure = r.error();
    } else if (generation == messageGeneration_) {
      const Json& data = service::dataOf(r.envelope());
      setMessageList(data.is_array() ? data : Json::array());
    } else {
      spdlog::debug("messages arrived for a topic that is no longer open; dropped");
    }
  }
  lowerMessageLoading();
  co_return failure;
}

// Opens the new topic before refreshing the list, so flushTopicList finds it present and keeps it;
// it then starts with an empty message list instead of a load.
asio::awaitable<Failure> ChatStore::addTopic(std::string name, Json roleId) {
  ApiResult r = co_await service::createTopic(api_, name, roleId);
  if (!r.ok()) co_return r.error();
  setCurrentTopic(service::fieldOf(service::dataOf(r.envelope()), "id"));
  if (Failure f = co_await flushTopicList()) co_return f;
  setMessageList(Json::array());
  co_return std::nullopt;
}

asio::awaitable<Failure> ChatStore::sendMessage(std::string text, bool withContext) {
  // The stream is opened before the request, and a failure to open it ends the send without
  // contacting the service.
  if (!ws_) {
    if (Failure f = co_await initWebSocket()) co_return f;
  }
  // The topic at send time, compared after the await to detect a switch.
  const Json sentTo = currentTopic_;
  ApiResult r = co_await service::sendChat(api_, text, sentTo, withContext);
  if (!r.ok()) {
    // The service reports a broken link to the model this way; the next send starts afresh.
    if (r.error().message.find("网络连接异常") != std::string::npos && ws_) dropStream(ws_);
    co_return r.error();
  }
  const Json& result = service::dataOf(r.envelope());
  const Json& newTopic = service::fieldOf(result, "newTopic");
  // When the service created a topic for this message, that topic is opened, the list refreshed
  // and the messages appended to a fresh empty list.
  if (newTopic.is_object()) {
    setCurrentTopic(service::fieldOf(newTopic, "id"));
    if (Failure f = co_await flushTopicList()) co_return f;
    setMessageList(Json::array());
  } else if (currentTopic_ != sentTo) {
    // The user opened another topic meanwhile; these messages belong to the one they left
    // and show there when it is opened again.
    co_return std::nullopt;
  }
  // A null list (no topic) becomes an array before appending.
  Json list = messageList_.is_array() ? messageList_ : Json::array();
  bool grew = false;
  // Request, then response, each appended only when the service returned it as an object; nothing
  // is published when neither is.
  for (const char* field : {"reqMessage", "respMessage"}) {
    const Json& m = service::fieldOf(result, field);
    if (m.is_object()) {
      list.push_back(m);
      grew = true;
    }
  }
  // Assigned directly rather than through setMessageList, so the generation is not bumped and a
  // message load already under way for this topic is not discarded.
  if (grew) {
    messageList_ = std::move(list);
    set("messageList", messageList_);
  }
  co_return std::nullopt;
}

asio::awaitable<Failure> ChatStore::removeTopic(Json id) {
  ApiResult r = co_await service::deleteTopic(api_, id);
  if (!r.ok()) co_return r.error();
  // The list refresh also closes the topic if it was the open one.
  co_return co_await flushTopicList();
}

asio::awaitable<Failure> ChatStore::switchTopic(Json id) {
  setCurrentTopic(std::move(id));
  // All three hooks must be present; on a narrow window the side panel is closed after a topic is
  // picked.
  if (hooks_.isNarrow && hooks_.asideOpen && hooks_.setAsideOpen && hooks_.isNarrow() &&
      hooks_.asideOpen()) {
    hooks_.setAsideOpen(false);
  }
  co_return co_await flushCurrentMessage();
}

asio::awaitable<Failure> ChatStore::initWebSocket() {
  std::shared_ptr<ReplyStream> stream;
  std::string why;
  // The token fetch and the connection may throw; the exception text goes only to the log, and the
  // user sees a fixed message.
  try {
    std::optional<std::string> token = co_await creds_.getToken();
    // With no token the service still gets a first frame, the text "null". Named before the
    // co_await: GCC 12 destroys a conditional temporary inside a co_await expression twice.
    std::string firstFrame = token ? *token : "null";
    stream = co_await ReplyStream::open(core_, streamAddress_, tls_, std::move(firstFrame));
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!stream) {
    spdlog::info("连接异常 {}", why);
    const std::string text = "回复通道连接失败，请稍后重试";
    if (hooks_.notifyStreamFailure) hooks_.notifyStreamFailure(text);
    // Reported in the same ApiError shape that service failures use.
    co_return service::ApiError{nullptr, text};
  }
  spdlog::info("ws连接成功 {}", streamAddress_);
  // Set before start, so the handlers' identity checks see this stream as the current one.
  ws_ = stream;
  set("ws", true);
  // Handlers hold only a weak reference because the Connection stores them; a strong one would
  // form a cycle keeping the stream alive. The close and error handlers act only if their stream
  // is still ws_, so a late close from a replaced stream cannot drop the new one.
  std::weak_ptr<ReplyStream> weak = stream;
  stream->start({
      [this](const std::string& frame) { onFrame(frame); },
      [this, weak](const std::string& details) {
        auto s = weak.lock();
        if (!s || s != ws_) return;
        spdlog::info("ws连接已关闭 {}", details);
        dropStream(s);
      },
      [this, weak](const std::string& details) {
        spdlog::info("连接异常 {}", details);
        auto s = weak.lock();
        if (s && s == ws_) dropStream(s);
      },
  });
  co_return std::nullopt;
}

// A stream that is no longer current leaves ws_ and the published flag untouched.
void ChatStore::dropStream(const std::shared_ptr<ReplyStream>& which) {
  if (which != ws_) return;
  ws_.reset();
  set("ws", false);
}

// The frame grows messageList_ in place; only the fragment is published, with the index of the
// grown message, so the view appends rather than receiving the whole list.
void ChatStore::onFrame(const std::string& text) {
  FrameResult r = applyReplyFrame(text, currentTopic_, messageList_);
  switch (r.kind) {
    case FrameResult::Kind::ignored:
      return;
    case FrameResult::Kind::dropped:
      if (!r.warning.empty()) spdlog::warn("{} {}", r.warning, text);
      return;
    case FrameResult::Kind::applied:
      if (hooks_.publish) hooks_.publish({{"append", {{"index", r.index}, {"text", r.appended}}}});
      return;
  }
}

}  // namespace corvo::chat
