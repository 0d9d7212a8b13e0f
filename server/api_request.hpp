// One HTTP request as the endpoints see it: method, decoded path segments and query, body,
// the bearer token and the address the client reached the service at.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvo::server {

struct ApiRequest {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::vector<std::string> segments;
  std::vector<std::pair<std::string, std::string>> query;
  std::string body;
  std::string bearer;   // empty when the request carries none
  std::string baseUrl;  // "http://host:port", no trailing slash

  // The first value of a query parameter, or nullptr when absent.
  const std::string* queryValue(std::string_view name) const;
};

// nullopt when the target is not a valid origin-form address (HTTP 400). `baseUrl` is
// `publicUrl` when set, else built from the scheme and a well-formed Host header, else from
// `fallbackHost`.
std::optional<ApiRequest> parseApiRequest(
    const boost::beast::http::request<boost::beast::http::string_body>& request,
    std::string_view scheme, std::string_view fallbackHost, std::string_view publicUrl);

}  // namespace corvo::server
