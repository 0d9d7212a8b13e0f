// The service's HTTP endpoints: routes a request to its handler and answers with an envelope
// (or, for pictures, pages and the update manifest, with the file itself).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account_store.hpp"
#include "api_reply.hpp"
#include "api_request.hpp"
#include "chat_store.hpp"
#include "outbox.hpp"
#include "page_store.hpp"
#include "reply_dispatcher.hpp"
#include "server_options.hpp"

namespace corvo::server {

struct ApiDependencies {
  const ServerOptions& options;
  AccountStore& accounts;
  ChatStore& chats;
  ReplyDispatcher& replies;
  Outbox& outbox;
  PageStore& pages;
  std::filesystem::path avatarDir;
  std::filesystem::path updateManifest;
  boost::asio::thread_pool& workers;  // password hashing, kept off the event loop
};

// An answer plus work to begin once it has been written (a reply starts streaming only when
// its send has been answered, so the client knows the message before its first fragment).
struct ApiOutcome {
  HttpReply reply;
  std::function<void()> afterWrite;
};

class ApiService {
 public:
  explicit ApiService(ApiDependencies deps) : deps_(std::move(deps)) {}

  boost::asio::awaitable<ApiOutcome> handle(const ApiRequest& request);

 private:
  // `member` is the signed-in caller on routes that need a session, else nullptr.
  using Handler = boost::asio::awaitable<ApiOutcome> (ApiService::*)(const ApiRequest&,
                                                                     const Member* member);
  struct Route {
    std::vector<std::string_view> pattern;  // "*" matches one segment
    boost::beast::http::verb method;
    bool needsSession;
    Handler handler;
  };
  static const std::vector<Route>& routes();

  // account_endpoints.cpp
  boost::asio::awaitable<ApiOutcome> loginStatus(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> emailCode(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> emailRegister(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> emailLogin(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> logout(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> resetPassword(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> updateMember(const ApiRequest& request, const Member* member);
  Json sessionData(const std::string& token, const Member& member) const;

  // chat_endpoints.cpp
  boost::asio::awaitable<ApiOutcome> createTopic(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> deleteTopic(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> listTopics(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> listMessages(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> listRoles(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> sendChat(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> summary(const ApiRequest& request, const Member* member);

  // content_endpoints.cpp
  boost::asio::awaitable<ApiOutcome> page(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> updateManifest(const ApiRequest& request,
                                                    const Member* member);
  boost::asio::awaitable<ApiOutcome> avatar(const ApiRequest& request, const Member* member);
  boost::asio::awaitable<ApiOutcome> webSocketOnly(const ApiRequest& request, const Member* member);

  ApiDependencies deps_;
};

}  // namespace corvo::server
