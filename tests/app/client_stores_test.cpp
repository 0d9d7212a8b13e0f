// The session and chat stores against the real reference service, through the real request
// pipeline, bridge and reply stream.
#include "app/client_stores.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "host/core_runtime.hpp"
#include "host/run_on.hpp"
#include "reference_service.hpp"
#include "service/endpoints.hpp"
#include "service/records.hpp"
#include "service/stored_token.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace corvo::app {
namespace {

using corvo::testing::readAll;
using corvo::testing::ReferenceService;
using corvo::testing::TempDir;

// One client process: everything main() builds, with the page replaced by a recorder.
class Client {
 public:
  Client(const std::string& base, const std::filesystem::path& dataDir)
      : store_(dataDir, nullptr), layout_([](const Json&) {}) {
    settings_.apiBase = base;
    settings_.wsUrl = "ws" + base.substr(4);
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
    if (ReferenceService::binary().empty()) FAIL() << "corvo-server is not built";
    std::filesystem::create_directories(dir.path() / "server");
    service_ = std::make_unique<ReferenceService>(
        dir.path() / "server",
        std::vector<std::string>{"--reply-interval-ms", "2", "--reply-length", "300"});
  }

  std::unique_ptr<Client> startClient() {
    return std::make_unique<Client>(service_->base(), dir.path() / "client");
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
};

TEST_F(ClientStoresTest, SessionSurvivesARestartAndLogoutForgetsIt) {
  {
    auto c = startClient();
    EXPECT_FALSE(c->run(c->session().init()));  // no stored token: nothing happens
    EXPECT_FALSE(c->onCore([&] { return c->session().logging(); }));
    registerAccount(*c, "restart@example.com", "secret-1");
    EXPECT_TRUE(c->onCore([&] { return c->session().token().is_string(); }));
  }
  auto c = startClient();
  EXPECT_TRUE(c->run(c->session().init()));
  EXPECT_TRUE(c->onCore([&] { return c->session().userInfo().is_object(); }));
  const auto sessionEvents = c->pageEvents("state://session");
  EXPECT_FALSE(sessionEvents.empty());

  c->onCore([&] {
    c->session().loginOut();
    return 0;
  });
  ASSERT_TRUE(
      eventually([&] { return c->onCore([&] { return c->session().token().is_null(); }); }));
  ASSERT_TRUE(eventually([&] { return c->store().get(".user.dat", "Admin-Token").is_null(); }));
  auto again = startClient();
  EXPECT_FALSE(again->run(again->session().init()));
}

TEST_F(ClientStoresTest, FailedLoginForgetsTheTokenAndTheRememberedLogin) {
  auto c = startClient();
  registerAccount(*c, "forget@example.com", "right-pw");
  c->session().saveUserCertificate("forget@example.com", "right-pw");
  service::ApiResult bad = c->run(c->session().login("forget@example.com", "wrong-pw"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, 500);
  EXPECT_FALSE(c->onCore([&] { return c->session().logging(); }));
  EXPECT_TRUE(c->store().get(".user.dat", "Admin-Token").is_null());
  auto restarted = startClient();
  EXPECT_FALSE(restarted->run(restarted->session().init()));
}

TEST_F(ClientStoresTest, AFirstSendCreatesATopicAndTheReplyStreamsIntoIt) {
  auto c = startClient();
  registerAccount(*c, "chat@example.com", "pw-chat");
  ASSERT_FALSE(c->run(c->chat().init()).has_value());
  EXPECT_TRUE(c->onCore([&] { return c->chat().messageList().is_null(); }));

  auto failure = c->run(c->chat().sendMessage("你好，讲个笑话", false));
  ASSERT_FALSE(failure.has_value()) << failure->message;
  Json topic = c->onCore([&] { return c->chat().currentTopic(); });
  ASSERT_FALSE(topic.is_null());
  EXPECT_TRUE(c->onCore([&] { return c->chat().hasStream(); }));
  Json list = c->onCore([&] { return c->chat().messageList(); });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["message"], "你好，讲个笑话");
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList().size(); }), 1u);

  // The text grown from fragments ends equal to what the service stored.
  auto storedReply = [&] {
    service::ApiResult r = c->run(service::listMessages(c->api(), topic));
    return r.ok() ? service::dataOf(r.envelope()).back().value("message", "") : std::string();
  };
  ASSERT_TRUE(eventually([&] {
    std::string grown = c->onCore([&] { return c->chat().messageList()[1].value("message", ""); });
    return !grown.empty() && grown == storedReply();
  })) << "reply text differs from the stored one";
  // Fragments crossed to the page as appends, never as the whole list.
  auto appends = c->pageEvents("state://chat");
  std::size_t fragments = 0;
  for (const auto& e : appends) fragments += e.contains("append") ? 1 : 0;
  EXPECT_GT(fragments, 1u);
}

TEST_F(ClientStoresTest, RapidSwitchingEndsWithTheMessagesOfTheOpenTopic) {
  auto c = startClient();
  registerAccount(*c, "switch@example.com", "pw-switch");
  ASSERT_FALSE(c->run(c->chat().addTopic("第一", nullptr)).has_value());
  Json first = c->onCore([&] { return c->chat().currentTopic(); });
  ASSERT_FALSE(c->run(c->chat().sendMessage("one", false)).has_value());
  ASSERT_FALSE(c->run(c->chat().addTopic("第二", nullptr)).has_value());
  Json second = c->onCore([&] { return c->chat().currentTopic(); });
  EXPECT_EQ(c->onCore([&] { return c->chat().messageList(); }), Json::array());

  // Many switches in flight at once; the last one names the open topic.
  std::vector<boost::asio::awaitable<chat::Failure>> switches;
  for (int i = 0; i < 9; ++i)
    switches.push_back(c->chat().switchTopic(i % 2 == 0 ? first : second));
  c->startTogether(std::move(switches));
  ASSERT_TRUE(
      eventually([&] { return !c->onCore([&] { return c->chat().messageListLoading(); }); }));
  EXPECT_EQ(c->onCore([&] { return c->chat().currentTopic(); }), first);
  Json list = c->onCore([&] { return c->chat().messageList(); });
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0]["message"], "one");

  // Removing the open topic beside a switch to it (the delete mark's click) closes it.
  std::vector<boost::asio::awaitable<chat::Failure>> click;
  click.push_back(c->chat().removeTopic(first));
  click.push_back(c->chat().switchTopic(first));
  c->startTogether(std::move(click));
  ASSERT_TRUE(eventually([&] {
    return c->onCore([&] {
      return c->chat().currentTopic().is_null() && !c->chat().messageListLoading() &&
             !c->chat().topicListLoading();
    });
  }));
  EXPECT_TRUE(c->onCore([&] { return c->chat().messageList().is_null(); }));
  EXPECT_EQ(c->onCore([&] { return c->chat().topicList().size(); }), 1u);
}

TEST_F(ClientStoresTest, SwitchingOnANarrowWindowClosesTheOpenPanel) {
  auto c = startClient();
  registerAccount(*c, "narrow@example.com", "pw-narrow");
  ASSERT_FALSE(c->run(c->chat().addTopic("t", nullptr)).has_value());
  Json topic = c->onCore([&] { return c->chat().currentTopic(); });
  c->run(c->chat().switchTopic(topic));
  EXPECT_TRUE(c->onCore([&] { return c->layout().asideOpen(); }));  // wide: untouched
  c->onCore([&] {
    c->layout().setNarrow(true);
    c->layout().setAsideOpen(true);
    return 0;
  });
  c->run(c->chat().switchTopic(topic));
  EXPECT_FALSE(c->onCore([&] { return c->layout().asideOpen(); }));
}

}  // namespace
}  // namespace corvo::app
