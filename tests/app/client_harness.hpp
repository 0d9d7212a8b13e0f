// One client process as main() builds it, with the page replaced by a recorder, and a test
// fixture running the real reference service beside it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "app/client_stores.hpp"
#include "host/core_runtime.hpp"
#include "host/run_on.hpp"
#include "reference_service.hpp"
#include "service/endpoints.hpp"
#include "service/records.hpp"
#include "session/secret_service_storage.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace corvo::app::testing {

using corvo::testing::ReferenceService;
using corvo::testing::TempDir;

// One client process: everything main() builds, with the page replaced by a recorder.
class Client {
 public:
  // `wsUrl` empty: the reference service's own reply stream.
  Client(const std::string& base, const std::filesystem::path& dataDir,
         const std::string& wsUrl = "")
      : store_(dataDir, nullptr), layout_([](const Json&) {}) {
    settings_.apiBase = base;
    settings_.wsUrl = wsUrl.empty() ? "ws" + base.substr(4) : wsUrl;
    service::ApiClientConfig config;
    config.baseUrl = base;
    service::ApiClientHooks hooks;
    auto strand = boost::asio::make_strand(runtime_.workers());
    hooks.getToken = [this, strand]() -> boost::asio::awaitable<std::optional<std::string>> {
      Json v =
          co_await host::runOn(strand, [this] { return store_.get(".user.dat", "Admin-Token"); });
      if (v.is_string()) co_return v.get<std::string>();
      co_return std::nullopt;
    };
    hooks.emit = [this](std::string name, Json payload) { bridge_.emit(name, payload); };
    api_ = std::make_unique<service::ApiClient>(runtime_.core(), config, hooks);
    stores_ = std::make_unique<ClientStores>(runtime_.core(), strand, settings_, store_, *api_,
                                             bridge_, layout_);
    bridge_.attachPage([this](std::string text) {
      std::scoped_lock lock(mutex_);
      page_.push_back(Json::parse(text));
    });
  }
  ~Client() { runtime_.stop(); }

  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return corvo::testing::runSync(runtime_.core(), std::move(work));
  }
  // Reads store state on the core thread, where it lives.
  template <typename Fn>
  auto onCore(Fn fn) {
    return run(callNow(std::move(fn)));
  }
  // Starts operations side by side on the core thread without waiting for them.
  void startTogether(std::vector<boost::asio::awaitable<chat::Failure>> ops) {
    run(spawnAll(std::move(ops)));
  }

  session::SessionStore& session() { return stores_->session(); }
  chat::ChatStore& chat() { return stores_->chat(); }
  session::CredentialStore& credentials() { return stores_->credentials(); }
  LayoutFlags& layout() { return layout_; }
  host::KeyValueStore& store() { return store_; }
  service::ApiClient& api() { return *api_; }

  std::vector<Json> pageEvents(const std::string& name) {
    std::scoped_lock lock(mutex_);
    std::vector<Json> out;
    for (const auto& e : page_) {
      if (e.value("event", "") == name) out.push_back(e["payload"]);
    }
    return out;
  }

 private:
  // Plain coroutines with parameters, not capturing lambdas: a lambda temporary would be gone
  // before its coroutine body runs.
  template <typename Fn>
  static boost::asio::awaitable<decltype(std::declval<Fn>()())> callNow(Fn fn) {
    co_return fn();
  }
  static boost::asio::awaitable<int> spawnAll(
      std::vector<boost::asio::awaitable<chat::Failure>> ops) {
    auto ex = co_await boost::asio::this_coro::executor;
    for (auto& op : ops) boost::asio::co_spawn(ex, std::move(op), boost::asio::detached);
    co_return 0;
  }

  host::CoreRuntime runtime_;
  host::CommandRouter router_;
  host::Bridge bridge_{runtime_.core(), router_};
  host::KeyValueStore store_;
  host::InstallSettings settings_;
  LayoutFlags layout_;
  std::unique_ptr<service::ApiClient> api_;
  std::unique_ptr<ClientStores> stores_;
  std::mutex mutex_;
  std::vector<Json> page_;
};

class ClientStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ReferenceService::binary().empty()) GTEST_SKIP() << "corvo-server is not built";
    // Tests share the one private keyring: each starts with nothing remembered.
    try {
      session::SecretServiceStorage().remove();
    } catch (const std::exception&) {
    }
    startService({});
  }

  // (Re)starts the service on the same data folder with extra flags.
  void startService(const std::vector<std::string>& extra) {
    service_.reset();
    std::filesystem::create_directories(dir.path() / "server");
    std::vector<std::string> args{"--reply-interval-ms", "2", "--reply-length", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    service_ = std::make_unique<ReferenceService>(dir.path() / "server", args);
    base_ = service_->base();
  }

  std::unique_ptr<Client> startClient(const std::string& wsUrl = "") {
    return std::make_unique<Client>(base_, dir.path() / "client", wsUrl);
  }

  // A fresh account signed in through the store, as the sign-in dialog does it.
  void registerAccount(Client& c, const std::string& email, const std::string& password) {
    service::ApiResult code = c.run(service::sendEmailCode(c.api(), email, "register"));
    ASSERT_TRUE(code.ok()) << code.error().message;
    service::ApiResult r =
        c.run(c.session().registerUser(email, password, service_->lastCodeFor(email)));
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Signing in starts the chat store's own start-up load; let it finish so it does not
    // reset what the test does next.
    ASSERT_TRUE(eventually([&] {
      bool listed = false;
      for (const auto& e : c.pageEvents("state://chat"))
        listed = listed || (e.contains("set") && e["set"].contains("topicList"));
      return listed && c.onCore([&] {
        return !c.chat().topicListLoading() && !c.chat().messageListLoading();
      });
    })) << "the start-up load after signing in did not finish";
  }

  template <typename Pred>
  static bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
  }

  TempDir dir;
  std::unique_ptr<ReferenceService> service_;
  std::string base_;  // kept after the service stops: clients still aim at it
};

}  // namespace corvo::app::testing
