/*
 * Sends one HTTP/1.1 request per call over a pooled or newly opened plain or TLS connection, and
 * turns every result into either an HttpResponse or a TransportFailure. request parses the address
 * and builds the Beast message. It then takes an idle connection from the mutex-guarded pool, or
 * resolves, connects and handshakes. exchangeOver writes the request and reads the answer, and a
 * fully read keep-alive answer sends the connection back through putIdle. One deadline from the
 * request's time-out covers resolution, connect, handshake and exchange, and a reused connection
 * that fails before any answer byte is retried once.
 */
#include "service/http_client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "host/app_config.hpp"
#include "service/http_address.hpp"
#include "service/tls_context.hpp"

namespace corvo::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// A connection has plain or secure set, never both. buffer keeps bytes read past the previous
// answer, and putIdle stamps idleSince.
struct HttpClient::Connection {
  std::string key;
  std::unique_ptr<beast::tcp_stream> plain;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
  beast::flat_buffer buffer;
  Clock::time_point idleSince;

  // Deadlines and expires_never act on the TCP layer, which sits under TLS when there is one.
  beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
};

namespace {

using Message = http::request<http::string_body>;

// The error lands in ec instead of being thrown out of co_await.
auto tokenFor(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

TransportFailure failure(TransportFailureKind kind, std::string text) {
  return {kind, std::move(text)};
}

std::string endpointText(const HttpAddress& a) { return a.host + ":" + a.port; }

// Where in the exchange an error happened decides how it is reported and whether a reused
// connection may be replaced by a fresh one.
struct Exchange {
  error_code ec;
  // Set only once the whole request has been written; exchangeFailure uses it to say whether
  // sending or receiving broke off.
  bool wrote = false;
  // True when the parser consumed bytes or any are left in the buffer; a retry is allowed only
  // while this is false.
  bool receivedSome = false;
  std::optional<http::response<http::string_body>> response;
  // Only a complete keep-alive answer that is not delimited by connection close may go back to the
  // pool.
  bool reusable = false;
};

template <typename Stream>
asio::awaitable<Exchange> exchangeOver(Stream& stream, beast::flat_buffer& buffer,
                                       const Message& message, std::size_t bodyLimit) {
  Exchange x;
  co_await http::async_write(stream, message, tokenFor(x.ec));
  if (x.ec) co_return x;
  x.wrote = true;
  http::response_parser<http::string_body> parser;
  parser.body_limit(bodyLimit);
  // A HEAD answer announces a length but carries no body, so the parser must not wait for one.
  if (message.method() == http::verb::head) parser.skip(true);
  co_await http::async_read(stream, buffer, parser, tokenFor(x.ec));
  // Recorded before the error check so that a failure still shows whether the server had started
  // answering.
  x.receivedSome = parser.got_some() || buffer.size() > 0;
  if (x.ec) co_return x;
  x.reusable = parser.is_done() && parser.get().keep_alive() && !parser.get().need_eof();
  x.response = parser.release();
  co_return x;
}

// Any Beast HTTP error except the two that mean the stream ended; those count as broken off, not
// malformed.
bool isHttpParseError(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_version).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Checked in order: time-out first, because a read cancelled by the deadline would otherwise look
// like a broken connection. Then the size limits, then parse errors, and everything else counts as
// broken off.
TransportFailure exchangeFailure(const Exchange& x, const HttpAddress& a, bool timedOut,
                                 std::chrono::milliseconds timeout, std::size_t bodyLimit) {
  const error_code& ec = x.ec;
  if (timedOut) {
    return failure(TransportFailureKind::timeout,
                   "request timed out after " + std::to_string(timeout.count()) + " ms");
  }
  if (ec == http::error::body_limit) {
    return failure(TransportFailureKind::tooLarge,
                   "answer body larger than " + std::to_string(bodyLimit) + " bytes");
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return failure(TransportFailureKind::tooLarge, "answer header too large");
  }
  if (isHttpParseError(ec)) {
    return failure(TransportFailureKind::protocol,
                   "malformed HTTP answer from " + endpointText(a) + ": " + ec.message());
  }
  return failure(TransportFailureKind::brokenOff,
                 "connection to " + endpointText(a) + " broke off " +
                     (x.wrote ? "before the answer was complete" : "while sending") + ": " +
                     ec.message());
}

bool isIpAddress(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// When certificate verification is what failed, its reason, such as an untrusted issuer, is
// appended.
std::string tlsFailureText(const HttpAddress& a, const error_code& ec, SSL* ssl) {
  std::string text = "TLS handshake with " + endpointText(a) + " failed: " + ec.message();
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) text += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
  return text;
}

}  // namespace

// Short names for diagnostics; a value outside the listed kinds gives "unknown".
const char* kindName(TransportFailureKind kind) {
  switch (kind) {
    case TransportFailureKind::badAddress:
      return "bad address";
    case TransportFailureKind::unreachable:
      return "unreachable";
    case TransportFailureKind::tls:
      return "tls";
    case TransportFailureKind::brokenOff:
      return "broken off";
    case TransportFailureKind::timeout:
      return "timeout";
    case TransportFailureKind::tooLarge:
      return "too large";
    case TransportFailureKind::protocol:
      return "protocol";
  }
  return "unknown";
}

// A linear scan in arrival order, so with repeated headers the first one wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (beast::iequals(k, name)) return v;
  }
  return std::nullopt;
}

// tls_ is declared after options_, so it reads the moved-in options, and a bad extra authority
// makes construction throw.
HttpClient::HttpClient(asio::any_io_executor executor, HttpClientOptions options)
    : executor_(std::move(executor)),
      options_(std::move(options)),
      tls_(makeClientTlsContext(options_.extraAuthority)) {}

HttpClient::~HttpClient() = default;

// Pops from the back, newest first. Entries idle for idleLimit or longer are dropped on the way:
// with 30 s, one idle for 31 s is destroyed when c goes out of scope, and the next is tried.
std::unique_ptr<HttpClient::Connection> HttpClient::takeIdle(const std::string& key) {
  std::lock_guard lock(idleMutex_);
  auto it = idle_.find(key);
  if (it == idle_.end()) return nullptr;
  auto& list = it->second;
  const auto now = Clock::now();
  while (!list.empty()) {
    std::unique_ptr<Connection> c = std::move(list.back());
    list.pop_back();
    if (now - c->idleSince < options_.idleLimit) return c;
  }
  return nullptr;
}

void HttpClient::putIdle(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(idleMutex_);
  auto& list = idle_[connection->key];
  connection->idleSince = Clock::now();
  // Caps the list: with idlePerHost 4 and four entries, the oldest at the front is dropped before
  // the push.
  if (list.size() >= options_.idlePerHost) list.erase(list.begin());
  list.push_back(std::move(connection));
}

asio::awaitable<HttpOutcome> HttpClient::request(HttpRequest request) {
  try {
    const auto address = parseHttpAddress(request.url);
    if (!address) {
      co_return failure(TransportFailureKind::badAddress,
                        "not an http or https address: " + request.url);
    }
    // An unrecognised method is reported before any connection is made.
    const http::verb verb = http::string_to_verb(request.method);
    if (verb == http::verb::unknown) {
      co_return failure(TransportFailureKind::badAddress, "unknown method " + request.method);
    }
    // One deadline for the whole call; resolution, connect, handshake and exchange all run against
    // it.
    const Clock::time_point deadline = Clock::now() + request.timeout;
    auto timedOut = [&](const error_code& ec) {
      // Beast's own time-out, or any error arriving once the deadline has passed, such as the
      // cancellation the watchdog causes.
      return ec == beast::error::timeout || Clock::now() >= deadline;
    };
    auto timeoutFailure = [&] {
      return failure(TransportFailureKind::timeout,
                     "request timed out after " + std::to_string(request.timeout.count()) + " ms");
    };

    // 11 is HTTP/1.1 in Beast's version encoding.
    Message message{verb, address->target, 11};
    message.set(http::field::host, address->hostField);
    message.set(http::field::user_agent,
                std::string(host::BuildConfig::kProductName) + "/" + host::BuildConfig::kVersion);
    // Caller headers come after Host and User-Agent, and set replaces those two when a name
    // matches.
    for (const auto& [name, value] : request.headers) message.set(name, value);
    if (request.body) message.body() = *request.body;
    message.prepare_payload();

    // A pooled connection the server has meanwhile closed fails before any answer byte
    // arrives; only then is the request sent once more, on a fresh connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Only the first attempt looks in the pool; the retry always opens a new connection.
      std::unique_ptr<Connection> conn = attempt == 0 ? takeIdle(address->poolKey()) : nullptr;
      const bool reused = conn != nullptr;
      if (!conn) {
        conn = std::make_unique<Connection>();
        conn->key = address->poolKey();
        error_code ec;
        // Held by shared pointer so the watchdog handler, which may run after resolution is over,
        // keeps only a weak reference and never touches a destroyed resolver.
        auto resolver = std::make_shared<tcp::resolver>(executor_);
        asio::steady_timer watchdog(executor_);
        watchdog.expires_at(deadline);
        // Name resolution has no time-out of its own; the watchdog cancels it.
        watchdog.async_wait([weak = std::weak_ptr<tcp::resolver>(resolver)](error_code e) {
          // e is set when watchdog.cancel() ran after resolution finished, so only a real expiry
          // cancels the lookup.
          if (auto r = weak.lock(); r && !e) r->cancel();
        });
        auto endpoints =
            co_await resolver->async_resolve(address->host, address->port, tokenFor(ec));
        watchdog.cancel();
        if (ec) {
          if (timedOut(ec)) co_return timeoutFailure();
          co_return failure(TransportFailureKind::unreachable,
                            "cannot resolve " + address->host + ": " + ec.message());
        }
        auto tcpStream = std::make_unique<beast::tcp_stream>(executor_);
        // The stream's own expiry enforces the deadline on connect and, through lowest(), on the
        // handshake.
        tcpStream->expires_at(deadline);
        co_await tcpStream->async_connect(endpoints, tokenFor(ec));
        if (ec) {
          if (timedOut(ec)) co_return timeoutFailure();
          co_return failure(TransportFailureKind::unreachable,
                            "cannot connect to " + endpointText(*address) + ": " + ec.message());
        }
        if (address->secure) {
          // The connected TCP stream moves into the TLS stream, leaving tcpStream empty.
          conn->secure =
              std::make_unique<beast::ssl_stream<beast::tcp_stream>>(std::move(*tcpStream), tls_);
          SSL* native = conn->secure->native_handle();
          // Servers choose their certificate by name; an address literal is not a name.
          if (!isIpAddress(address->host) &&
              !SSL_set_tlsext_host_name(native, address->host.c_str())) {
            co_return failure(TransportFailureKind::tls, "cannot set the TLS server name");
          }
          // The certificate must match the host name, or the handshake fails and is reported as a
          // tls failure.
          conn->secure->set_verify_callback(ssl::host_name_verification(address->host));
          co_await conn->secure->async_handshake(ssl::stream_base::client, tokenFor(ec));
          if (ec) {
            if (timedOut(ec)) co_return timeoutFailure();
            co_return failure(TransportFailureKind::tls, tlsFailureText(*address, ec, native));
          }
        } else {
          conn->plain = std::move(tcpStream);
        }
      }
      // A pooled connection was left with expires_never, so it takes this request's deadline
      // again.
      conn->lowest().expires_at(deadline);
      Exchange x;
      if (conn->secure) {
        x = co_await exchangeOver(*conn->secure, conn->buffer, message, options_.bodyLimit);
      } else {
        x = co_await exchangeOver(*conn->plain, conn->buffer, message, options_.bodyLimit);
      }
      if (!x.ec) {
        HttpResponse out;
        out.status = x.response->result_int();
        for (const auto& field : *x.response) {
          out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        out.body = std::move(x.response->body());
        if (x.reusable) {
          // The expiry is cleared so this request's deadline cannot fire on a socket waiting in
          // the pool.
          conn->lowest().expires_never();
          putIdle(std::move(conn));
        }
        co_return out;
      }
      const bool late = timedOut(x.ec);
      // A pooled socket the server closed ends with no bytes read, so the loop goes on with a
      // fresh connection. A failure after part of the answer, or past the deadline, is reported at
      // once.
      if (reused && !x.receivedSome && !late) continue;
      co_return exchangeFailure(x, *address, late, request.timeout, options_.bodyLimit);
    }
    co_return failure(TransportFailureKind::brokenOff, "connection closed without an answer");
  } catch (const std::exception& e) {
    // Allocation failures and the like: still an outcome, never an exception on the loop.
    co_return failure(TransportFailureKind::protocol, std::string("request failed: ") + e.what());
  }
}

}  // namespace corvo::service
