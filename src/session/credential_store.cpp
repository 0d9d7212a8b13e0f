/*
 * Keeps the session token under a key of the key-value store file, and the remembered login, as a
 * JSON object of email and password, in protected storage. An older plain copy in the store file
 * is still read as a fallback. Every store and vault call runs on the worker executor through
 * runOn, and each coroutine resumes only after that step finished, so a save always follows its
 * set or remove. A remembered login that does not parse is deleted where it was found and reported
 * as absent.
 */
#include "session/credential_store.hpp"

#include <spdlog/spdlog.h>

#include "host/run_on.hpp"

namespace corvo::session {

namespace asio = boost::asio;
using host::runOn;

namespace {

// A remembered value that does not parse is useless for renewing a session; it is treated as
// absent (and removed by the caller) rather than failing every start-up from now on.
std::optional<UserCert> parseCert(const std::string& text) {
  // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("email") || !j.contains("password") ||
      !j["email"].is_string() || !j["password"].is_string()) {
    return std::nullopt;
  }
  return UserCert{j["email"].get<std::string>(), j["password"].get<std::string>()};
}

std::string certText(const UserCert& cert) {
  Json j = Json::object();
  j["email"] = cert.email;
  j["password"] = cert.password;
  return j.dump();
}

}  // namespace

asio::awaitable<std::optional<std::string>> CredentialStore::getToken() {
  Json v = co_await runOn(workers_, [this] { return store_.get(kStorePath, kTokenKey); });
  if (v.is_string()) co_return v.get<std::string>();
  co_return std::nullopt;
}

asio::awaitable<void> CredentialStore::setToken(std::string token) {
  // Capturing token by reference holds because it lives in the coroutine frame, which stays alive
  // while this step is awaited.
  co_await runOn(workers_, [this, &token] { store_.set(kStorePath, kTokenKey, token); });
  co_await runOn(workers_, [this] { store_.save(kStorePath); });
}

asio::awaitable<void> CredentialStore::removeToken() {
  co_await runOn(workers_, [this] { store_.remove(kStorePath, kTokenKey); });
  co_await runOn(workers_, [this] { store_.save(kStorePath); });
}

asio::awaitable<std::optional<UserCert>> CredentialStore::getUserCert() {
  std::optional<std::string> secret;
  try {
    // A vault failure is logged and treated like an empty vault, so the plain entry is still tried
    // below.
    secret = co_await runOn(workers_, [this] { return vault_.read(); });
  } catch (const ProtectedStorageError& e) {
    // Without protected storage only an older plain entry can still be read.
    spdlog::warn("{}", e.what());
  }
  if (secret) {
    if (auto cert = parseCert(*secret)) co_return cert;
    spdlog::warn("remembered login is not readable; it is forgotten");
    co_await runOn(workers_, [this] { vault_.remove(); });
    co_return std::nullopt;
  }
  // Reached only when the vault held nothing or could not be read.
  Json plain = co_await runOn(workers_, [this] { return store_.get(kStorePath, kPlainCertKey); });
  if (!plain.is_string()) co_return std::nullopt;
  if (auto cert = parseCert(plain.get<std::string>())) co_return cert;
  spdlog::warn("remembered login in {} is not readable; it is forgotten", kStorePath);
  co_await runOn(workers_, [this] { store_.remove(kStorePath, kPlainCertKey); });
  co_await runOn(workers_, [this] { store_.save(kStorePath); });
  co_return std::nullopt;
}

asio::awaitable<void> CredentialStore::saveUserCert(UserCert cert) {
  std::string text = certText(cert);
  // If this write throws, the plain entry stays untouched because the removal below is never
  // reached.
  co_await runOn(workers_, [this, &text] { vault_.write(text); });
  // The result of remove decides the save, so storing a login when no plain copy existed does not
  // rewrite the file.
  bool hadPlain =
      co_await runOn(workers_, [this] { return store_.remove(kStorePath, kPlainCertKey); });
  if (hadPlain) co_await runOn(workers_, [this] { store_.save(kStorePath); });
}

asio::awaitable<void> CredentialStore::removeUserCert() {
  try {
    co_await runOn(workers_, [this] { vault_.remove(); });
  } catch (const ProtectedStorageError& e) {
    // Nothing can be stored there either; the plain entry must still go.
    spdlog::warn("{}", e.what());
  }
  // The plain entry is removed and saved even when the vault could not be reached.
  co_await runOn(workers_, [this] { store_.remove(kStorePath, kPlainCertKey); });
  co_await runOn(workers_, [this] { store_.save(kStorePath); });
}

}  // namespace corvo::session
