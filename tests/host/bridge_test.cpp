#include "host/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "host/core_runtime.hpp"
#include "host/key_value_store.hpp"
#include "host/store_commands.hpp"
#include "support/temp_dir.hpp"

namespace corvo::host {
namespace {

namespace asio = boost::asio;

// A page stand-in: collects what the bridge sends and answers a command synchronously.
class BridgeTest : public ::testing::Test {
 protected:
  // `throws` calls `requireStringArg`, which throws when the argument is missing; a test below
  // shows the bridge turns that into an `err` string. The page callback takes a lock because it
  // runs on the core thread, not the test's.
  BridgeTest() {
    router.addCommand("echo", [](Json args) -> asio::awaitable<CommandResult> {
      co_return CommandResult::success(args);
    });
    router.addCommand("fails", [](Json) -> asio::awaitable<CommandResult> {
      co_return CommandResult::failure(Json{{"code", 500}, {"message", "no"}});
    });
    router.addCommand("throws", [](Json args) -> asio::awaitable<CommandResult> {
      requireStringArg(args, "needed");
      co_return CommandResult::success();
    });
    addStoreCommands(router, store, runtime.workers());
    bridge.attachPage([this](std::string text) {
      std::scoped_lock lock(mutex);
      pageMessages.push_back(Json::parse(text));
    });
  }

  // Blocks up to ten seconds for the answer. On timeout it records a failure and returns null, so
  // later expectations fail instead of hanging.
  Json call(const std::string& text) {
    std::promise<std::string> answer;
    bridge.receive(text, [&answer](std::string a) { answer.set_value(std::move(a)); });
    auto future = answer.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << text;
      return nullptr;
    }
    return Json::parse(future.get());
  }

  Json command(const std::string& cmd, const Json& args, int id = 1) {
    return call(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  }

  std::vector<Json> pageEvents() {
    // Events are posted to the core thread; a round trip behind them flushes the queue.
    command("echo", Json::object());
    std::scoped_lock lock(mutex);
    // Returns a copy taken under the lock. The echo answer goes to `call`'s callback, not to the
    // page, so it does not appear in the list.
    return pageMessages;
  }

  corvo::testing::TempDir dir;
  CoreRuntime runtime;
  CommandRouter router;
  // Declared before `store`, whose change callback emits through it.
  Bridge bridge{runtime.core(), router};
  KeyValueStore store{dir.path(),
                      [this](const std::string& p, const std::string& k, const Json& v) {
                        bridge.emit("store://change", {{"path", p}, {"key", k}, {"value", v}});
                      }};
  std::mutex mutex;
  std::vector<Json> pageMessages;
};

TEST_F(BridgeTest, CommandsAnswerWithTheirIdAndResultOrError) {
  // The id comes back as sent, string ids included. A command with no `args` gets an empty object,
  // and a failure payload is passed through unchanged as `err`.
  EXPECT_EQ(command("echo", {{"a", 1}}, 7), (Json{{"id", 7}, {"ok", {{"a", 1}}}}));
  EXPECT_EQ(call(R"({"id":"x1","cmd":"echo"})"), (Json{{"id", "x1"}, {"ok", Json::object()}}));
  EXPECT_EQ(command("fails", {}, 8),
            (Json{{"id", 8}, {"err", {{"code", 500}, {"message", "no"}}}}));
  EXPECT_EQ(command("plugin:nothing|here", {}, 9),
            (Json{{"id", 9}, {"err", "command plugin:nothing|here not found"}}));
  EXPECT_EQ(command("throws", {}, 10), (Json{{"id", 10}, {"err", "missing argument `needed`"}}));
}

TEST_F(BridgeTest, MalformedMessagesGetAClearErrorAndNothingElseHappens) {
  struct Case {
    std::string text;
    Json id;
    std::string errorPart;
  };
  // When the id is missing or not a scalar, the answer's id is null. A valid id is echoed even
  // when the command name is missing or not a string. A message one byte over the limit is refused
  // by size.
  const std::vector<Case> cases = {
      {"not json", nullptr, "not a JSON object"},
      {"[1,2]", nullptr, "not a JSON object"},
      {R"({"cmd":"echo"})", nullptr, "id"},
      {R"({"id":[1],"cmd":"echo"})", nullptr, "id"},
      {R"({"id":3})", 3, "no command name"},
      {R"({"id":4,"cmd":5})", 4, "no command name"},
      {R"({"event":5})", nullptr, "event name"},
      {std::string(Bridge::kMaxMessageBytes + 1, ' '), nullptr, "larger than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Json answer = call(c.text);
    EXPECT_EQ(answer.at("id"), c.id);
    ASSERT_TRUE(answer.contains("err"));
    EXPECT_NE(answer["err"].get<std::string>().find(c.errorPart), std::string::npos) << answer;
  }
  EXPECT_EQ(command("echo", {{"still", "alive"}}).at("ok"), (Json{{"still", "alive"}}));
}

TEST_F(BridgeTest, PageEventsReachListenersAndNativeEventsReachThePage) {
  std::promise<Json> heard;
  router.addListener("app://update", [&heard](const Json& p) { heard.set_value(p); });
  // A page event needs no answer, so the callback is null, and the payload reaches the listener
  // unchanged.
  bridge.receive(R"({"event":"app://update","payload":{"n":1}})", nullptr);
  auto f = heard.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), (Json{{"n", 1}}));

  bridge.emit("single-instance", {{"args", {"/usr/bin/corvo-chat"}}, {"cwd", "/home"}});
  auto events = pageEvents();
  ASSERT_EQ(events.size(), 1u);
  // Native events reach the page as an object with `event` and `payload`, in that key order.
  EXPECT_EQ(
      events[0].dump(),
      R"({"event":"single-instance","payload":{"args":["/usr/bin/corvo-chat"],"cwd":"/home"}})");
}

TEST_F(BridgeTest, StoreCommandsRunTheWholeFamilyAndSendChangeEvents) {
  const Json path = {{"path", ".user.dat"}};
  auto withPath = [&](Json extra) {
    extra["path"] = ".user.dat";
    return extra;
  };
  // Reading a missing key answers null. `entries` answers an array of key-value pairs, and `save`
  // writes the file as compact JSON.
  EXPECT_EQ(command("plugin:store|get", withPath({{"key", "Admin-Token"}})).at("ok"), nullptr);
  EXPECT_EQ(
      command("plugin:store|set", withPath({{"key", "Admin-Token"}, {"value", "tok"}})).at("ok"),
      nullptr);
  EXPECT_EQ(command("plugin:store|get", withPath({{"key", "Admin-Token"}})).at("ok"), "tok");
  EXPECT_EQ(command("plugin:store|has", withPath({{"key", "Admin-Token"}})).at("ok"), true);
  EXPECT_EQ(command("plugin:store|length", path).at("ok"), 1);
  EXPECT_EQ(command("plugin:store|entries", path).at("ok"),
            Json::array({Json::array({"Admin-Token", "tok"})}));
  EXPECT_EQ(command("plugin:store|save", path).at("ok"), nullptr);
  EXPECT_EQ(corvo::testing::readAll(dir.path() / ".user.dat"), R"({"Admin-Token":"tok"})");
  EXPECT_EQ(command("plugin:store|delete", withPath({{"key", "Admin-Token"}})).at("ok"), true);
  // Deleting the same key twice answers true and then false.
  EXPECT_EQ(command("plugin:store|delete", withPath({{"key", "Admin-Token"}})).at("ok"), false);

  auto events = pageEvents();
  // The set and the deletes together produce exactly two events, the second carrying a null value
  // for the removed key.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      events[0].dump(),
      R"({"event":"store://change","payload":{"path":".user.dat","key":"Admin-Token","value":"tok"}})");
  EXPECT_EQ(events[1]["payload"]["value"], nullptr);

  // A path leading outside the data folder is refused, and so is a command with no path at all.
  Json refused = command("plugin:store|get", {{"path", "../../etc/passwd"}, {"key", "k"}});
  ASSERT_TRUE(refused.contains("err"));
  EXPECT_NE(refused["err"].get<std::string>().find("inside the data folder"), std::string::npos);
  EXPECT_TRUE(command("plugin:store|get", {{"key", "k"}}).contains("err"));
}

TEST_F(BridgeTest, ADetachedPageReceivesNoMoreEvents) {
  // After detaching, emitted events reach no page, so `pageEvents` stays empty.
  bridge.detachPage();
  bridge.emit("store://change", {{"path", "p"}, {"key", "k"}, {"value", 1}});
  EXPECT_TRUE(pageEvents().empty());
}

}  // namespace
}  // namespace corvo::host
