// The signed-in state the views show (userInfo, token, logging) with restore, login,
// registration, remembered login and logout. Runs on the core thread; every change of a
// field is published to the view's mirror.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "host/json.hpp"
#include "service/api_client.hpp"
#include "session/credential_store.hpp"

namespace corvo::session {

class SessionStore {
 public:
  struct Hooks {
    // Receives the changed fields, e.g. {"logging": true}.
    std::function<void(const Json& changed)> publish;
    // Called (on the core thread) after `token` changed value and the new token was written.
    std::function<void()> tokenChanged;
  };

  SessionStore(boost::asio::any_io_executor core, service::ApiClient& api, CredentialStore& creds,
               Hooks hooks);

  const Json& userInfo() const { return userInfo_; }
  const Json& token() const { return token_; }
  bool logging() const { return logging_; }
  Json snapshot() const;

  // True when a user is signed in afterwards; never fails on a service failure.
  boost::asio::awaitable<bool> init();
  // Resolve with the answer envelope, or fail with the request's ApiError.
  boost::asio::awaitable<service::ApiResult> login(std::string email, std::string password);
  // `register` itself is a reserved word in C++.
  boost::asio::awaitable<service::ApiResult> registerUser(std::string email, std::string password,
                                                          std::string code);
  // Start and return; failures are not reported.
  void saveUserCertificate(std::string email, std::string password);
  void loginOut();

  boost::asio::awaitable<void> _saveSession(const Json& sessionData);
  boost::asio::awaitable<bool> _tryAutoLogin();

 private:
  void setUserInfo(Json v);
  void setToken(Json v);
  void setLogging(bool v);
  void startDetached(boost::asio::awaitable<void> work, const char* what);
  boost::asio::awaitable<void> logoutRun();

  boost::asio::any_io_executor core_;
  service::ApiClient& api_;
  CredentialStore& creds_;
  Hooks hooks_;
  Json userInfo_;
  Json token_;
  bool logging_ = false;
};

}  // namespace corvo::session
