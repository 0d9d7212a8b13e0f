/*
 * Streams a chat completion from a chat-completions HTTP endpoint and hands each piece of reply
 * text to a sink as it arrives. The constructor splits the base URL into host, port and a path
 * ending in /chat/completions; stream resolves and connects on each call, adding TLS with SNI and
 * host-name checking for https. exchange writes the JSON request, then reads the
 * server-sent-events body chunk by chunk, passing each event's choices[0].delta.content to the
 * sink until a [DONE] event or the end of the body. A non-200 status is read up to 64 KiB and
 * thrown as an error.
 */
#include "llm_reply_source.hpp"

#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>
#include <stdexcept>

#include "api_reply.hpp"
#include "sse_decoder.hpp"

namespace corvo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Set again before every write, header read and body read, so it bounds each silence rather than
// the whole reply.
constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// Messages go in this order: the optional system prompt, the earlier turns, then the new user
// message; any stored role other than "assistant" is sent as "user".
Json requestBody(const std::string& model, const ReplyRequest& request) {
  Json messages = Json::array();
  if (request.rolePrompt)
    messages.push_back({{"role", "system"}, {"content", *request.rolePrompt}});
  for (const ReplyTurn& turn : request.context) {
    messages.push_back(
        {{"role", turn.role == "assistant" ? "assistant" : "user"}, {"content", turn.text}});
  }
  messages.push_back({{"role", "user"}, {"content", request.message}});
  return Json{{"model", model}, {"stream", true}, {"messages", std::move(messages)}};
}

template <typename Stream>
asio::awaitable<void> exchange(Stream& stream, http::request<http::string_body>& request,
                               const FragmentSink& sink) {
  auto& lowest = beast::get_lowest_layer(stream);
  lowest.expires_after(kReadTimeout);
  co_await http::async_write(stream, request, asio::use_awaitable);

  beast::flat_buffer buffer;
  // buffer_body reads into the caller's chunk, which lets the loop decode events while the reply
  // is still arriving.
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);  // a long reply is fine; each event is bounded below
  lowest.expires_after(kReadTimeout);
  co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
  const unsigned status = parser.get().result_int();

  SseDecoder decoder;
  std::string errorBody;
  bool done = false;
  // Events that are not JSON objects, lack choices or delta, or carry no string content are
  // skipped without error.
  const auto onEvent = [&](std::string_view data) {
    if (data == "[DONE]") {
      done = true;
      return;
    }
    const Json event = Json::parse(data, nullptr, false);
    if (!event.is_object()) return;
    const auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) return;
    const Json& first = choices->front();
    const auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object()) return;
    const auto content = delta->find("content");
    if (content != delta->end() && content->is_string())
      sink(content->get_ref<const std::string&>());
  };

  std::array<char, 8192> chunk{};
  while (!parser.is_done() && !done) {
    // Each round offers the whole chunk; afterwards body().size is what stayed unfilled, so 8192
    // offered with 8000 left means 192 bytes read.
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    lowest.expires_after(kReadTimeout);
    beast::error_code error;
    co_await http::async_read(stream, buffer, parser,
                              asio::redirect_error(asio::use_awaitable, error));
    // need_buffer only means the chunk is full; the next round supplies it again.
    if (error && error != http::error::need_buffer) throw beast::system_error(error);
    const std::string_view got(chunk.data(), chunk.size() - parser.get().body().size);
    if (status != 200) {
      // Keeps at most kMaxErrorBody bytes: with 65000 held, only the first 536 new bytes are
      // appended.
      errorBody.append(got.substr(0, kMaxErrorBody - std::min(kMaxErrorBody, errorBody.size())));
      continue;
    }
    // Bytes are fed as they arrive; cutting them into events is left to SseDecoder.
    decoder.feed(got, onEvent);
  }
  // Checked after the loop so the error message carries the body read so far.
  if (status != 200) {
    throw std::runtime_error("upstream answered " + std::to_string(status) + ": " + errorBody);
  }
}

}  // namespace

LlmReplySource::LlmReplySource(const std::string& baseUrl, std::string model, std::string apiKey)
    : model_(std::move(model)), apiKey_(std::move(apiKey)) {
  const auto url = boost::urls::parse_absolute_uri(baseUrl);
  // Only absolute http or https URLs with a host are accepted.
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) {
    throw std::invalid_argument("--llm-base-url must be an http or https address");
  }
  tls_ = url->scheme() == "https";
  host_ = url->host();
  // With no explicit port the scheme decides: 443 for https, 80 for http.
  port_ = url->has_port() ? std::string(url->port()) : (tls_ ? "443" : "80");
  path_ = std::string(url->encoded_path());
  while (!path_.empty() && path_.back() == '/') path_.pop_back();
  path_ += "/chat/completions";
  // Server certificates are checked against the system's default trust store.
  tlsContext_.set_default_verify_paths();
  tlsContext_.set_verify_mode(asio::ssl::verify_peer);
}

asio::awaitable<void> LlmReplySource::stream(const ReplyRequest& request, FragmentSink sink) {
  const auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  const auto endpoints = co_await resolver.async_resolve(host_, port_, asio::use_awaitable);

  http::request<http::string_body> message{http::verb::post, path_, 11};
  message.set(http::field::host, host_);
  message.set(http::field::user_agent, "corvo-server");
  message.set(http::field::content_type, "application/json");
  message.set(http::field::accept, "text/event-stream");
  // An empty key sends no Authorization header.
  if (!apiKey_.empty()) message.set(http::field::authorization, "Bearer " + apiKey_);
  message.body() = requestBody(model_, request).dump();
  message.prepare_payload();

  beast::tcp_stream tcp(executor);
  tcp.expires_after(kReadTimeout);
  co_await tcp.async_connect(endpoints, asio::use_awaitable);
  // Plain http runs the exchange on the TCP stream directly; https wraps the connected stream and
  // handshakes first.
  if (!tls_) {
    co_await exchange(tcp, message, sink);
    co_return;
  }
  beast::ssl_stream<beast::tcp_stream> secure(std::move(tcp), tlsContext_);
  // SNI, and the certificate must name the host we asked for.
  if (!SSL_set_tlsext_host_name(secure.native_handle(), host_.c_str())) {
    throw std::runtime_error("cannot set the TLS server name");
  }
  secure.set_verify_callback(asio::ssl::host_name_verification(host_));
  co_await secure.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  co_await exchange(secure, message, sink);
}

}  // namespace corvo::server
