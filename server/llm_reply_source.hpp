// Replies from any OpenAI-compatible chat-completions server: one streamed request per reply,
// each content delta passed on as a fragment.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <string>

#include "reply_source.hpp"

namespace corvo::server {

class LlmReplySource : public ReplySource {
 public:
  // `baseUrl` such as "https://api.example.com/v1"; requests go to baseUrl + "/chat/completions".
  // Throws std::invalid_argument for an address that is not http(s).
  LlmReplySource(const std::string& baseUrl, std::string model, std::string apiKey);

  boost::asio::awaitable<void> stream(const ReplyRequest& request, FragmentSink sink) override;

 private:
  bool tls_ = false;
  std::string host_;
  std::string port_;
  std::string path_;
  std::string model_;
  std::string apiKey_;
  boost::asio::ssl::context tlsContext_{boost::asio::ssl::context::tls_client};
};

}  // namespace corvo::server
