// The loopback server for real: a Beast client speaks HTTP and the bridge WebSocket to it,
// with the store commands behind the bridge as in the product.
#include "platform/headless/headless_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/core_runtime.hpp"
#include "host/key_value_store.hpp"
#include "host/store_commands.hpp"
#include "platform/headless/window_commands.hpp"
#include "support/temp_dir.hpp"

namespace corvo::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Response = http::response<http::string_body>;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Ws = websocket::stream<beast::tcp_stream>;

constexpr const char* kToken = "feedfacefeedfacefeedfacefeedface";
constexpr const char* kIndex =
    "<!doctype html><html lang=\"en\"><head><title>CorvoAI</title>"
    "<script type=\"module\" src=\"/assets/app.js\"></script></head>"
    "<body><div id=\"app\"></div></body></html>";
constexpr const char* kPageScript = "window.__pageScriptRan = true;";
// The explicit length of 11 keeps the embedded zero bytes, which the C-string constructor would
// cut off at the first one. The asset test then compares the served body with these exact bytes.
const std::string kIcon("\0\0\1\0\x01\x02icon\xff", 11);

// Test files packed like the build packs the user interface: brotli plus the original size.
class TestAssets {
 public:
  // Packs `content` into a buffer sized for brotli's worst case plus 16 bytes, then shrinks it to
  // the size the encoder wrote. The entry records the unpacked length as its last field, so a
  // lookup can tell how much the body expands to.
  void add(std::string path, std::string mime, const std::string& content) {
    std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                          &size, reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    // The table entry points into the deque's stored copy, not into the moved-from arguments, so
    // `path` and `mime` can be moved before their `c_str()` is taken.
    auto& kept = files_.emplace_back(File{std::move(path), std::move(mime), std::move(packed)});
    entries_.push_back({kept.path.c_str(), kept.mime.c_str(),
                        reinterpret_cast<const unsigned char*>(kept.data.data()), kept.data.size(),
                        content.size()});
  }
  // The returned table holds pointers into `files_`, so this object must outlive it. The fixture
  // declares `assets` before `table` for that reason.
  host::AssetTable table() const { return host::AssetTable(entries_); }

 private:
  struct File {
    std::string path, mime, data;
  };
  std::deque<File> files_;  // stable addresses for the table's pointers
  std::vector<host::PackedAsset> entries_;
};

// `/index.html` is the fallback page for unknown routes. `/about.html` is what the extension-less
// `/about` resolves to. The icon is the one binary body.
TestAssets makeAssets() {
  TestAssets a;
  a.add("/index.html", "text/html; charset=utf-8", kIndex);
  a.add("/assets/app.js", "text/javascript; charset=utf-8", "console.log('app')");
  a.add("/about.html", "text/html; charset=utf-8", "<html><head></head><body>about</body></html>");
  a.add("/favicon.ico", "image/x-icon", kIcon);
  return a;
}

// Runs client coroutines on a private io_context with a deadline, so a server that never
// answers fails the test instead of hanging it.
class Client {
 public:
  // Spawns the coroutine with a future, then drives `io_` one handler at a time until the future
  // is ready. If the limit passes first, it throws instead. The future's value, or its exception,
  // is what `run` returns.
  template <typename F>
  auto run(F&& f, std::chrono::seconds limit = 20s) {
    auto future = asio::co_spawn(io_, std::forward<F>(f), asio::use_future);
    // An earlier `run` may have left the context stopped after it ran out of work. Without this
    // restart, `run_one_until` would return at once.
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (future.wait_for(0s) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() >= deadline) {
        throw std::runtime_error("client operation timed out");
      }
      // A return of 0 means no handler ran before the deadline, or the context ran out of work.
      // Restarting lets the loop check the future and the deadline again rather than spin on a
      // stopped context.
      if (io_.run_one_until(deadline) == 0) io_.restart();
    }
    return future.get();
  }
  // Helpers construct sockets on this context directly, as `upgrade` does, so a connection can
  // outlive one `run` call and be used by later ones.
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
};

class HeadlessServerTest : public ::testing::Test {
 protected:
  // Registers the store and window commands plus `test|slow`, then starts the server and runs its
  // `io_context` on `serverThread`. `test|slow` waits 300 ms on the core context, so it keeps
  // running independently of the server's own context.
  HeadlessServerTest() {
    host::addStoreCommands(router, store, runtime.workers());
    addHeadlessWindowCommands(router);
    router.addCommand("test|slow", [this](Json) -> asio::awaitable<host::CommandResult> {
      // `test|slow` is called twice in the shutdown test, and a second `set_value` on the same
      // promise would throw. The `exchange` lets only the first call signal.
      if (!slowStarted.exchange(true)) slowStartedSignal.set_value();
      asio::steady_timer timer(runtime.core(), 300ms);
      co_await timer.async_wait(asio::use_awaitable);
      co_return host::CommandResult::success("slow answer");
    });
    server->start();
    serverThread = std::thread([this] { io->run(); });
  }

  // The server is stopped and its thread joined before the runtime stops, while the bridge and
  // router it uses are still running.
  ~HeadlessServerTest() override {
    stopServer();
    runtime.stop();
  }

  // Returns early when the thread was already joined, since the shutdown test calls this before
  // the destructor does. `server->stop()` is posted so it runs on the server's own thread;
  // `io->stop()` then ends `run` so `join` can return.
  void stopServer() {
    if (!serverThread.joinable()) return;
    asio::post(*io, [this] {
      server->stop();
      io->stop();
    });
    serverThread.join();
  }

  // The server was built with port 0, so the system picks the port. Every address, Host value and
  // cookie name is derived from the port actually bound.
  std::string port() const { return std::to_string(server->port()); }
  std::string host() const { return "127.0.0.1:" + port(); }
  // The cookie name carries the port, so the same token under `corvo_token_1` is refused in the
  // request test.
  std::string cookie() const { return "corvo_token_" + port() + "=" + kToken; }
  tcp::endpoint endpoint() const {
    return {asio::ip::make_address_v4("127.0.0.1"), server->port()};
  }

  // One HTTP request on a fresh connection; an empty `hostHeader` sends none.
  Response request(http::verb verb, std::string target, Headers headers = {},
                   std::optional<std::string> hostHeader = std::nullopt) {
    // The Host value is resolved before the coroutine starts; an empty string leaves the Host
    // header out. The lambda captures by reference, which holds because `run` returns only after
    // the coroutine has finished.
    const std::string h = hostHeader.value_or(host());
    return client.run([&]() -> asio::awaitable<Response> {
      beast::tcp_stream stream(co_await asio::this_coro::executor);
      co_await stream.async_connect(endpoint(), asio::use_awaitable);
      // 11 is Beast's encoding of HTTP/1.1.
      http::request<http::string_body> req{verb, target, 11};
      if (!h.empty()) req.set(http::field::host, h);
      // `insert` rather than `set`, so a header name given twice is sent twice.
      for (const auto& [name, value] : headers) req.insert(name, value);
      co_await http::async_write(stream, req, asio::use_awaitable);
      beast::flat_buffer buffer;
      Response res;
      co_await http::async_read(stream, buffer, res, asio::use_awaitable);
      co_return res;
    });
  }

  Response get(std::string target, Headers headers = {},
               std::optional<std::string> hostHeader = std::nullopt) {
    return request(http::verb::get, std::move(target), std::move(headers), std::move(hostHeader));
  }

  // Raw bytes in, the whole answer until the server closes.
  std::string raw(std::string bytes) {
    return client.run([&]() -> asio::awaitable<std::string> {
      tcp::socket socket(co_await asio::this_coro::executor);
      co_await socket.async_connect(endpoint(), asio::use_awaitable);
      // The server may answer and stop reading before all of a refused request is sent.
      co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
      boost::system::error_code ignored;
      // The half-close tells the server no more request bytes are coming, so a server waiting for
      // the rest of a body ends its read and answers.
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      std::string answer;
      char chunk[4096];
      for (;;) {
        // Bytes from the final read are appended before the error check, so data arriving with
        // end-of-stream is kept. Any error, end-of-stream included, ends the loop without being
        // reported.
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk),
                                                       asio::as_tuple(asio::use_awaitable));
        answer.append(chunk, n);
        if (ec) break;
      }
      co_return answer;
    });
  }

  struct Upgrade {
    std::unique_ptr<Ws> ws;  // null when refused
    unsigned status = 0;
  };

  // Creates the stream on `client.io()` so it outlives this `run`, and sets the extra headers
  // through a decorator. `read_message_max(0)` removes Beast's read limit on the client side. The
  // handshake goes through `as_tuple`, so a refusal yields its HTTP status instead of an
  // exception.
  Upgrade upgrade(Headers headers, std::string hostHeader, std::string target = "/bridge") {
    return client.run([&]() -> asio::awaitable<Upgrade> {
      auto ws = std::make_unique<Ws>(client.io());
      co_await beast::get_lowest_layer(*ws).async_connect(endpoint(), asio::use_awaitable);
      // The decorator captures the headers by value, because it runs during the handshake. `set`
      // replaces any header of the same name that Beast would add.
      ws->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
      }));
      ws->read_message_max(0);
      websocket::response_type res;
      // `hostHeader` becomes the Host header of the upgrade request, which lets the cases send a
      // foreign host.
      auto [ec] = co_await ws->async_handshake(res, hostHeader, target,
                                               asio::as_tuple(asio::use_awaitable));
      Upgrade up;
      up.status = res.result_int();
      // On refusal the stream is dropped here and its socket closed, so a null `ws` is how callers
      // tell a refused upgrade.
      if (!ec) up.ws = std::move(ws);
      co_return up;
    });
  }

  // A page's connection, with the cookie and Origin a browser would send.
  std::unique_ptr<Ws> openBridge() {
    Upgrade up = upgrade({{"Cookie", cookie()}, {"Origin", "http://" + host()}}, host());
    // The expectation records a wrong status. The throw then stops the test instead of letting it
    // use a missing stream.
    EXPECT_EQ(up.status, 101u);
    if (!up.ws) throw std::runtime_error("bridge upgrade refused");
    return std::move(up.ws);
  }

  void send(Ws& ws, const std::string& text) {
    client.run([&]() -> asio::awaitable<void> {
      // Marks outgoing frames as text, since the server parses bridge messages as JSON text.
      ws.text(true);
      co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
    });
  }

  Json receive(Ws& ws) {
    return client.run([&]() -> asio::awaitable<Json> {
      beast::flat_buffer buffer;
      co_await ws.async_read(buffer, asio::use_awaitable);
      // Reads one whole message. A message that is not JSON makes `parse` throw out of `run`.
      co_return Json::parse(beast::buffers_to_string(buffer.data()));
    });
  }

  // Reads until the server closes; returns the close code it gave.
  int closeCode(Ws& ws) {
    return client.run([&]() -> asio::awaitable<int> {
      beast::flat_buffer buffer;
      for (;;) {
        auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        // Consuming each message keeps the buffer from growing while data frames before the close
        // are skipped.
        buffer.consume(n);
        // `closed` means a close frame was received, and `reason()` holds the code the server
        // gave. Any other error, such as a reset, returns -1.
        if (ec == websocket::error::closed) co_return static_cast<int>(ws.reason().code);
        if (ec) co_return -1;
      }
    });
  }

  // Sends a command and reads until its answer; events read on the way are kept in `events`.
  Json command(Ws& ws, int id, const std::string& cmd, const Json& args = Json::object()) {
    // Loops until a message carries this id. Events met on the way are kept for `nextEvent`, and
    // any other message fails the test but is skipped. If the answer never comes, `run` throws
    // when its time limit passes.
    send(ws, Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
      Json msg = receive(ws);
      if (msg.contains("event")) {
        events.push_back(msg);
      } else if (msg.value("id", Json()) == id) {
        return msg;
      } else {
        ADD_FAILURE() << "unexpected message " << msg.dump();
      }
    }
  }

  // Serves events that `command` already read, oldest first, before reading a new message from the
  // socket.
  Json nextEvent(Ws& ws) {
    if (!events.empty()) {
      Json e = events.front();
      events.erase(events.begin());
      return e;
    }
    return receive(ws);
  }

  // Members are built in declaration order. `dir` comes before `store`, which writes into it.
  // `bridge` comes before `store`, whose change callback emits on it. `assets` comes before
  // `table`, which points into it. `ctx` holds all of these.
  testing::TempDir dir;
  host::CoreRuntime runtime;
  host::CommandRouter router;
  host::Bridge bridge{runtime.core(), router};
  host::KeyValueStore store{
      dir.path(), [this](const std::string& path, const std::string& key, const Json& value) {
        bridge.emit("store://change", Json{{"path", path}, {"key", key}, {"value", value}});
      }};
  TestAssets assets = makeAssets();
  host::AssetTable table = assets.table();
  host::InstallSettings settings;
  std::string pageScript = kPageScript;
  HostContext ctx{settings, router, bridge, table, runtime.core(), pageScript};
  // Held in a `unique_ptr` with a concurrency hint of 1, so the shutdown test can destroy it
  // mid-test after the server.
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
  std::unique_ptr<HeadlessServer> server = std::make_unique<HeadlessServer>(*io, ctx, 0, kToken);
  std::thread serverThread;
  Client client;
  std::vector<Json> events;
  // Set by the first `test|slow` call. The shutdown test waits on the promise below to know the
  // command is running before tearing the server down.
  std::atomic<bool> slowStarted{false};
  std::promise<void> slowStartedSignal;
};

TEST_F(HeadlessServerTest, ListensOnLoopbackAndPrintsTheTokenAddress) {
  EXPECT_NE(server->port(), 0);
  // The printed address carries the token as a query parameter. That is how a browser gets in the
  // first time, before it has a cookie.
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + port() + "/?token=" + kToken);
}

TEST_F(HeadlessServerTest, RequestsNeedTheTokenAndOurHost) {
  struct Case {
    const char* what;
    std::string target;
    Headers headers;
    std::string host;
    unsigned status;
    bool setsCookie;
  };
  const std::string q = std::string("?token=") + kToken;
  // Each case is a fresh connection. "wrong token" differs only in its last character and "token
  // prefix" is a leading part, so the whole token must match. A localhost Host is accepted for
  // plain requests.
  const std::vector<Case> cases{
      {"query token", "/" + q, {}, host(), 200, true},
      {"query token, localhost", "/assets/app.js" + q, {}, "localhost:" + port(), 200, true},
      {"cookie", "/assets/app.js", {{"Cookie", cookie()}}, host(), 200, false},
      {"no token", "/", {}, host(), 403, false},
      {"wrong token", "/?token=feedfacefeedfacefeedfacefeedfacf", {}, host(), 403, false},
      {"token prefix", "/?token=feedface", {}, host(), 403, false},
      {"cookie for another port",
       "/",
       {{"Cookie", std::string("corvo_token_1=") + kToken}},
       host(),
       403,
       false},
      {"foreign Host", "/" + q, {}, "evil.example:" + port(), 403, false},
      {"Host of another port", "/" + q, {}, "127.0.0.1:1", 403, false},
      {"no Host", "/" + q, {}, "", 403, false},
  };
  for (const Case& c : cases) {
    Response res = get(c.target, c.headers, c.host);
    EXPECT_EQ(res.result_int(), c.status) << c.what;
    // Only a valid query token trades for a cookie. A request already carrying the cookie gets no
    // new `Set-Cookie`.
    EXPECT_EQ(res.count(http::field::set_cookie) == 1, c.setsCookie) << c.what;
    EXPECT_EQ(res.count(http::field::access_control_allow_origin), 0u) << c.what;
    if (c.status == 403) {
      EXPECT_NE(res.body().find("forbidden"), std::string::npos) << c.what;
    }
  }
  // The traded cookie is HttpOnly and SameSite=Strict with Path `/`, so page scripts cannot read
  // it and the browser sends it on every path.
  Response traded = get("/" + q);
  EXPECT_EQ(traded[http::field::set_cookie], cookie() + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST_F(HeadlessServerTest, BridgeUpgradeNeedsTokenHostAndOrigin) {
  const std::string origin = "http://" + host();
  struct Case {
    const char* what;
    Headers headers;
    std::string host;
    std::string target;
    unsigned status;
  };
  const std::vector<Case> cases{
      {"foreign Origin",
       {{"Cookie", cookie()}, {"Origin", "http://evil.example"}},
       host(),
       "/bridge",
       403},
      {"no Origin", {{"Cookie", cookie()}}, host(), "/bridge", 403},
      {"Origin of the other host name",
       {{"Cookie", cookie()}, {"Origin", "http://localhost:" + port()}},
       host(),
       "/bridge",
       403},
      {"no token", {{"Origin", origin}}, host(), "/bridge", 403},
      {"foreign Host",
       {{"Cookie", cookie()}, {"Origin", origin}},
       "evil.example:" + port(),
       "/bridge",
       403},
      {"token in the query",
       {{"Origin", origin}},
       host(),
       std::string("/bridge?token=") + kToken,
       101},
      {"not the bridge path", {{"Cookie", cookie()}, {"Origin", origin}}, host(), "/other", 404},
      {"cookie and Origin", {{"Cookie", cookie()}, {"Origin", origin}}, host(), "/bridge", 101},
  };
  for (const Case& c : cases) {
    Upgrade up = upgrade(c.headers, c.host, c.target);
    EXPECT_EQ(up.status, c.status) << c.what;
    // A stream comes back exactly when the status is 101.
    EXPECT_EQ(up.ws != nullptr, c.status == 101) << c.what;
  }
}

TEST_F(HeadlessServerTest, ServesAssetsWithTheirTypeAndFallsBack) {
  struct Case {
    std::string path;
    std::string mime;
    std::string bodyContains;
  };
  // `/about` resolves to `/about.html`. Unknown routes and `/` get the index page, served as HTML,
  // so client-side routing works.
  const std::vector<Case> cases{
      {"/assets/app.js", "text/javascript; charset=utf-8", "console.log('app')"},
      {"/favicon.ico", "image/x-icon", kIcon},
      {"/about", "text/html; charset=utf-8", "about"},
      {"/some/client/route", "text/html; charset=utf-8", "<div id=\"app\"></div>"},
      {"/", "text/html; charset=utf-8", "<div id=\"app\"></div>"},
  };
  for (const Case& c : cases) {
    Response res = get(c.path, {{"Cookie", cookie()}});
    EXPECT_EQ(res.result_int(), 200u) << c.path;
    EXPECT_EQ(res[http::field::content_type], c.mime) << c.path;
    EXPECT_NE(res.body().find(c.bodyContains), std::string::npos) << c.path;
  }
  // Exact equality, not just a search, shows the binary body is served with nothing added and no
  // bytes lost.
  EXPECT_EQ(get("/favicon.ico", {{"Cookie", cookie()}}).body(), kIcon);
}

TEST_F(HeadlessServerTest, HtmlRunsTheBridgeScriptBeforeItsOwnScripts) {
  const std::string body = get("/", {{"Cookie", cookie()}}).body();
  const std::string start = "<!doctype html><html lang=\"en\"><head><script>";
  // The document must begin with the index's own text up to `<head>` followed straight by an
  // inline script, so the injected code is the first thing in the head.
  ASSERT_EQ(body.substr(0, start.size()), start);
  const auto transport = body.find("window.__corvoTransport");
  const auto pageScriptAt = body.find(kPageScript);
  const auto ownScript = body.find("<script type=\"module\"");
  ASSERT_NE(transport, std::string::npos);
  ASSERT_NE(pageScriptAt, std::string::npos);
  ASSERT_NE(ownScript, std::string::npos);
  // Order required: the transport setup first, then the configured page script, then the page's
  // module script.
  EXPECT_LT(transport, pageScriptAt);
  EXPECT_LT(pageScriptAt, ownScript);
  // The first `</script>` is the one followed by `<title>`, so the transport code and the page
  // script share one inline element that contains no earlier closing tag.
  EXPECT_EQ(body.find("</script>"), body.find("</script><title>"));
}

TEST_F(HeadlessServerTest, MalformedOrOversizedRequestsGetAnErrorStatus) {
  // Every request carries a valid Host and cookie, so each refusal comes from its malformed part
  // and not from missing credentials.
  const std::string h = "Host: " + host() + "\r\nCookie: " + cookie() + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* statusLine;
  };
  // Cases: a 20000-byte header gets 431, a 100000-byte body gets 413, and a POST with valid
  // framing gets 405; the other malformed requests get 400.
  const std::vector<Case> cases{
      {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
      {"bad version", "GET / HTTP/9\r\n" + h + "\r\n", "HTTP/1.1 400 "},
      {"bad percent escape", "GET /%zz HTTP/1.1\r\n" + h + "\r\n", "HTTP/1.1 400 "},
      {"absolute target", "GET http://evil.example/ HTTP/1.1\r\n" + h + "\r\n", "HTTP/1.1 400 "},
      {"huge header", "GET / HTTP/1.1\r\n" + h + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"huge body",
       "PUT / HTTP/1.1\r\n" + h + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'b'),
       "HTTP/1.1 413 "},
      {"POST", "POST / HTTP/1.1\r\n" + h + "Content-Length: 2\r\n\r\n{}", "HTTP/1.1 405 "},
  };
  for (const Case& c : cases) {
    const std::string answer = raw(c.bytes);
    EXPECT_EQ(answer.substr(0, std::string(c.statusLine).size()), c.statusLine)
        << c.what << ": " << answer.substr(0, 80);
  }
  // After all the refused connections, a normal request still succeeds, so refusals end only their
  // own connection.
  EXPECT_EQ(get("/assets/app.js", {{"Cookie", cookie()}}).result_int(), 200u);
}

TEST_F(HeadlessServerTest, CarriesCommandsAndEventsOverTheBridge) {
  auto ws = openBridge();
  // The value mixes a nested array, a non-ASCII string, null and a boolean, to check that JSON
  // survives the round trip unchanged.
  const Json value = {{"nested", {1, "二", nullptr}}, {"flag", true}};

  Json set =
      command(*ws, 1, "plugin:store|set", {{"path", ".test.dat"}, {"key", "k"}, {"value", value}});
  EXPECT_EQ(set, (Json{{"id", 1}, {"ok", nullptr}}));
  // A `set` answers null and then emits the change event built by the store callback, with the
  // same path, key and value.
  EXPECT_EQ(nextEvent(*ws),
            (Json{{"event", "store://change"},
                  {"payload", {{"path", ".test.dat"}, {"key", "k"}, {"value", value}}}}));

  EXPECT_EQ(command(*ws, 2, "plugin:store|get", {{"path", ".test.dat"}, {"key", "k"}}),
            (Json{{"id", 2}, {"ok", value}}));
  EXPECT_EQ(command(*ws, 3, "nope|x"), (Json{{"id", 3}, {"err", "command nope|x not found"}}));
  // The same id 4 can be reused because each `command` reads its answer before the next is sent.
  for (const char* op : {"minimize", "close", "startDragging", "toggleMaximize"}) {
    EXPECT_EQ(command(*ws, 4, std::string("plugin:window|") + op, {{"label", "main"}}),
              (Json{{"id", 4}, {"ok", nullptr}}))
        << op;
  }
  // No event was left unread, so the window commands emit none and the one store event was the one
  // consumed above.
  EXPECT_TRUE(events.empty());
}

TEST_F(HeadlessServerTest, MalformedBridgeMessagesGetAnErrorAnswer) {
  auto ws = openBridge();
  // The four texts are: not JSON, a non-object, an object without a command, and an object without
  // an id.
  for (const char* text : {"not json", "[1,2]", "{\"id\":1}", "{\"cmd\":\"x\"}"}) {
    send(*ws, text);
    Json answer = receive(*ws);
    ASSERT_TRUE(answer.contains("err")) << text << " -> " << answer.dump();
    EXPECT_NE(answer["err"].get<std::string>().find("bridge message refused"), std::string::npos)
        << text;
  }
  // The connection is still usable after the refusals. A fresh data folder has no key, so `has`
  // answers false.
  EXPECT_EQ(command(*ws, 9, "plugin:store|has", {{"path", ".test.dat"}, {"key", "k"}}),
            (Json{{"id", 9}, {"ok", false}}));
}

TEST_F(HeadlessServerTest, OversizedMessageClosesThatConnectionOnly) {
  auto ws = openBridge();
  std::string huge = "{\"id\":1,\"cmd\":\"plugin:store|get\",\"args\":{\"path\":\"";
  // The path alone is `kMaxMessageBytes` long, so the whole message exceeds the limit by the
  // length of the JSON around it.
  huge += std::string(host::Bridge::kMaxMessageBytes, 'x') + "\"}}";
  client.run([&]() -> asio::awaitable<void> {
    ws->text(true);
    // `as_tuple` keeps a write error from throwing if the server closes before the large frame is
    // fully sent.
    co_await ws->async_write(asio::buffer(huge), asio::as_tuple(asio::use_awaitable));
  });
  EXPECT_EQ(closeCode(*ws), static_cast<int>(websocket::close_code::too_big));

  auto again = openBridge();
  // A new connection works after the close, so only the offending connection was dropped.
  EXPECT_EQ(command(*again, 2, "plugin:window|minimize"), (Json{{"id", 2}, {"ok", nullptr}}));
}

TEST_F(HeadlessServerTest, ANewPageReplacesTheOldOne) {
  auto first = openBridge();
  EXPECT_EQ(command(*first, 1, "plugin:window|close"), (Json{{"id", 1}, {"ok", nullptr}}));
  auto second = openBridge();
  // Opening a second page closes the first with `going_away`.
  EXPECT_EQ(closeCode(*first), static_cast<int>(websocket::close_code::going_away));

  // The old connection's end must not detach the new page: events still reach it.
  EXPECT_EQ(command(*second, 2, "plugin:window|close"), (Json{{"id", 2}, {"ok", nullptr}}));
  // Gives the server time to finish tearing down the old connection. A late detach of the bridge
  // page would then happen before the event check below.
  std::this_thread::sleep_for(200ms);
  command(*second, 3, "plugin:store|set", {{"path", ".test.dat"}, {"key", "a"}, {"value", 1}});
  EXPECT_EQ(nextEvent(*second)["payload"],
            (Json{{"path", ".test.dat"}, {"key", "a"}, {"value", 1}}));
}

// Only `server->stop()` is posted here and the context keeps running. That shows stop itself
// closes the open page with `going_away` and the listening port, so a new connect is refused.
TEST_F(HeadlessServerTest, StopClosesThePageAndThePort) {
  auto ws = openBridge();
  EXPECT_EQ(command(*ws, 1, "plugin:window|minimize"), (Json{{"id", 1}, {"ok", nullptr}}));
  asio::post(*io, [this] { server->stop(); });
  EXPECT_EQ(closeCode(*ws), static_cast<int>(websocket::close_code::going_away));
  const bool refused = client.run([&]() -> asio::awaitable<bool> {
    tcp::socket socket(co_await asio::this_coro::executor);
    auto [ec] = co_await socket.async_connect(endpoint(), asio::as_tuple(asio::use_awaitable));
    co_return ec == asio::error::connection_refused;
  });
  EXPECT_TRUE(refused);
}

TEST_F(HeadlessServerTest, AnswersFinishingAfterShutdownGoNowhere) {
  auto ws = openBridge();
  send(*ws, R"({"id":1,"cmd":"test|slow","args":{}})");
  // Once the command runs on the core thread, take the whole server down.
  ASSERT_EQ(slowStartedSignal.get_future().wait_for(10s), std::future_status::ready);
  stopServer();
  // The server is destroyed before the `io_context` it was built on, and only after its thread has
  // been joined.
  server.reset();
  io.reset();
  // The slow command answers into the destroyed server now; a later command on the core
  // thread finishes after it.
  std::promise<std::string> later;
  // Sent straight into the bridge with its own callback, since no server is left. Both commands
  // wait the same 300 ms on the core thread.
  bridge.receive(R"({"id":2,"cmd":"test|slow","args":{}})",
                 [&later](std::string a) { later.set_value(std::move(a)); });
  auto answer = later.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  // A correct second answer means the first answer's delivery into the destroyed server did not
  // take down the process.
  EXPECT_EQ(Json::parse(answer.get()), (Json{{"id", 2}, {"ok", "slow answer"}}));
}

}  // namespace
}  // namespace corvo::platform
