/*
 * Runs the loopback server as coroutines on one io_context. acceptLoop starts serveHttp for each
 * connection, which reads requests in a keep-alive loop, asks RequestGuard for a verdict, and
 * either answers with an asset or an error or upgrades /bridge to a WebSocket handed to servePage.
 * servePage attaches the newest page to the bridge and passes each incoming message to
 * bridge.receive along with a sender for its replies. Those senders come from sendTo, may run on
 * other threads, and post back to the io thread behind a shared SendGate that the destructor
 * closes. stop closes the acceptor and the current page.
 */
#include "platform/headless/headless_server.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <chrono>
#include <exception>
#include <optional>

#include "platform/headless/page_connection.hpp"
#include "platform/headless/page_injection.hpp"

namespace corvo::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Resets for each request read, so an idle keep-alive connection closes after 30 seconds.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = 1024 * 1024;
// Completion returns the error as a tuple element instead of throwing, so each await checks its
// own error code.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

Response textResponse(http::status status, unsigned version, std::string text) {
  Response res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(text);
  // prepare_payload sets Content-Length from the body.
  res.prepare_payload();
  return res;
}

// A request the parser gave up on: tell the client why, then drop the connection.
Response parseFailure(const beast::error_code& ec) {
  // header_limit gives 431, body_limit gives 413, and any other parse error gives 400.
  Response res = ec == http::error::header_limit
                     ? textResponse(http::status::request_header_fields_too_large, 11,
                                    "request header too large")
                 : ec == http::error::body_limit
                     ? textResponse(http::status::payload_too_large, 11, "request body too large")
                     : textResponse(http::status::bad_request, 11, "malformed request");
  res.keep_alive(false);
  return res;
}

// The string_views point into req, so the facts must not outlive the request.
RequestFacts factsOf(const Request& req, const std::optional<std::string>& queryToken) {
  RequestFacts facts;
  auto header = [&req](http::field f) -> std::optional<std::string_view> {
    auto it = req.find(f);
    if (it == req.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
  };
  facts.host = header(http::field::host);
  facts.origin = header(http::field::origin);
  if (queryToken) facts.queryToken = *queryToken;
  // Collects each Cookie field reached from the first one while the field name stays Cookie.
  for (auto it = req.find(http::field::cookie);
       it != req.end() && it->name() == http::field::cookie; ++it) {
    facts.cookieHeaders.emplace_back(it->value().data(), it->value().size());
  }
  facts.upgrade = websocket::is_upgrade(req);
  return facts;
}

// Completion handler for co_spawn: the pointer is null when the coroutine ended normally, and only
// std::exception types are logged.
void logFailure(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    spdlog::warn("headless: connection failed: {}", x.what());
  }
}

}  // namespace

// port_ is read back from the bound acceptor, so a requested port of 0 reports the real port; this
// needs acceptor_ declared before port_, and port_ and token_ before guard_.
HeadlessServer::HeadlessServer(asio::io_context& io, HostContext& ctx, std::uint16_t port,
                               std::string token)
    : io_(io),
      ctx_(ctx),
      acceptor_(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port)),
      port_(acceptor_.local_endpoint().port()),
      token_(std::move(token)),
      guard_(port_, token_) {}

// Closing under the mutex lets a send that already holds the lock finish its post, while any later
// send returns without posting.
HeadlessServer::~HeadlessServer() {
  std::lock_guard lock(gate_->mutex);
  gate_->open = false;
}

std::string HeadlessServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void HeadlessServer::start() { asio::co_spawn(io_, acceptLoop(), logFailure); }

// Closing the acceptor aborts the pending async_accept, which ends acceptLoop with
// operation_aborted.
void HeadlessServer::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  if (page_) {
    page_->close();
    page_.reset();
    ctx_.bridge.detachPage();
  }
}

// The gate is shared, so it outlives the server; the post moves page->send onto the io thread; the
// weak pointer drops text for a page already gone.
host::Bridge::Send HeadlessServer::sendTo(const std::shared_ptr<PageConnection>& page) const {
  return [gate = gate_, ex = io_.get_executor(),
          weak = std::weak_ptr<PageConnection>(page)](std::string text) {
    std::lock_guard lock(gate->mutex);
    if (!gate->open) return;
    asio::post(ex, [weak, t = std::move(text)]() mutable {
      if (auto page = weak.lock()) page->send(std::move(t));
    });
  };
}

asio::awaitable<void> HeadlessServer::acceptLoop() {
  while (acceptor_.is_open()) {
    auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
    // After stop, a successful accept that was already queued is also discarded, because the
    // acceptor is closed.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) break;
    if (ec) {
      // Out of descriptors and the like: keep serving the connections we have.
      spdlog::warn("headless: accept failed: {}", ec.message());
      continue;
    }
    asio::co_spawn(io_, serveHttp(std::move(socket)), logFailure);
  }
}

asio::awaitable<void> HeadlessServer::serveHttp(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    // A parser takes one message, so each request gets a fresh one, while buffer persists and
    // keeps any bytes already read for the next request.
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(kMaxBodyBytes);
    stream.expires_after(kIdleTimeout);
    auto [readEc, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
    (void)n;
    if (readEc) {
      // Only HTTP parser errors get an answer; socket errors, timeouts and a clean end of stream
      // just close. For example, headers past 16 KiB give header_limit and a 431.
      if (readEc.category() == http::make_error_code(http::error::bad_target).category() &&
          readEc != http::error::end_of_stream && readEc != http::error::partial_message) {
        co_await http::async_write(stream, parseFailure(readEc), use_tuple);
      }
      break;
    }
    Request req = parser.release();
    const unsigned version = req.version();

    // Only origin-form targets such as /path?query are accepted.
    auto target =
        boost::urls::parse_origin_form(std::string_view(req.target().data(), req.target().size()));
    if (!target) {
      auto res = textResponse(http::status::bad_request, version, "malformed request target");
      res.keep_alive(false);
      co_await http::async_write(stream, res, use_tuple);
      break;
    }
    std::optional<std::string> queryToken;
    if (auto it = target->params().find("token"); it != target->params().end()) {
      queryToken = (*it).value;
    }
    const std::string path = target->path();

    const Verdict verdict = guard_.check(factsOf(req, queryToken));
    if (!verdict.allowed) {
      auto res = textResponse(http::status::forbidden, version, verdict.refusal);
      res.keep_alive(false);
      co_await http::async_write(stream, res, use_tuple);
      break;
    }

    if (websocket::is_upgrade(req)) {
      if (path != "/bridge") {
        auto res = textResponse(http::status::not_found, version, "no WebSocket here");
        res.keep_alive(false);
        co_await http::async_write(stream, res, use_tuple);
        break;
      }
      // The HTTP timer is turned off because the WebSocket's own suggested server timeouts take
      // over.
      stream.expires_never();
      PageConnection::Stream ws(std::move(stream));
      ws.read_message_max(host::Bridge::kMaxMessageBytes);
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      auto [acceptEc] = co_await ws.async_accept(req, use_tuple);
      // A failed handshake ends the connection here, without the linger drain below.
      if (acceptEc) co_return;
      co_await servePage(std::make_shared<PageConnection>(std::move(ws)));
      co_return;
    }

    Response res;
    // 405 for other methods, 426 for a plain GET of /bridge, then an asset lookup, else 404.
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      res = textResponse(http::status::method_not_allowed, version, "only GET and HEAD");
      res.set(http::field::allow, "GET, HEAD");
    } else if (path == "/bridge") {
      res = textResponse(http::status::upgrade_required, version, "WebSocket upgrade expected");
    } else if (auto asset = ctx_.assets.lookup(path)) {
      res = Response{http::status::ok, version};
      res.set(http::field::content_type, asset->mime);
      res.set(http::field::cache_control, "no-store");
      // Only HTML documents get the prelude and page script injected; other assets are moved
      // through unchanged.
      const bool html = asset->mime.starts_with("text/html");
      res.body() = html
                       ? injectPageScript(asset->body, headlessTransportPrelude() + ctx_.pageScript)
                       : std::move(asset->body);
      res.prepare_payload();
    } else {
      res = textResponse(http::status::not_found, version, "not found");
    }
    // The token travels in the address bar; keep it out of Referer headers to other sites.
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    if (verdict.setCookie) res.set(http::field::set_cookie, guard_.setCookieValue());
    res.keep_alive(req.keep_alive());
    // HEAD keeps the GET body's length: a 1200-byte asset answers Content-Length 1200 with an
    // empty body.
    if (req.method() == http::verb::head) {
      const auto length = res.body().size();
      res.body().clear();
      res.content_length(length);
    }
    auto [writeEc, written] = co_await http::async_write(stream, res, use_tuple);
    (void)written;
    // A write error or a response marked not keep-alive ends the loop.
    if (writeEc || !res.keep_alive()) break;
  }
  // Closing with unread request bytes would reset the connection and could destroy our answer
  // (a 413 or 431, say) before the client reads it: stop sending, then drain for a moment.
  beast::error_code ignored;
  // Stopping sends signals the end of the reply to the client while its remaining bytes can still
  // be read.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(kLingerTimeout);
  std::array<char, 4096> sink;
  // Drains until an error or end of stream, 1 MiB read, or the 2-second linger timer, whichever
  // comes first.
  for (std::size_t drained = 0; drained < kMaxLingerBytes;) {
    auto [ec, got] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
    if (ec) break;
    drained += got;
  }
}

asio::awaitable<void> HeadlessServer::servePage(std::shared_ptr<PageConnection> page) {
  // One page at a time: the newest connection wins, so a reloaded page never talks to a
  // stale one and events go to exactly one place.
  if (page_) page_->close();
  // A replaced page's read loop still runs until its close takes effect, but page_ and the bridge
  // now point to the new page.
  page_ = page;
  ctx_.bridge.attachPage(sendTo(page));

  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await page->stream().async_read(buffer, use_tuple);
    (void)n;
    // message_too_big: Beast has already closed the connection with 1009 (too big).
    if (ec) break;
    // Each message gets its own reply sender, tied to the page it came from.
    ctx_.bridge.receive(beast::buffers_to_string(buffer.data()), sendTo(page));
    // Emptying the buffer makes each read start a fresh message.
    buffer.consume(buffer.size());
  }
  // Only the page that is still current detaches, so an older connection ending late does not cut
  // off its replacement.
  if (page_ == page) {
    page_.reset();
    ctx_.bridge.detachPage();
  }
}

}  // namespace corvo::platform
