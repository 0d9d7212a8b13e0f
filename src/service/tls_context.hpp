// The TLS client context of the service client: peers verified against the system store and
// the installation's extra certificate authority; verification is never switched off.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <optional>

namespace corvo::service {

// Throws std::runtime_error naming the file when the extra authority cannot be loaded.
boost::asio::ssl::context makeClientTlsContext(
    const std::optional<std::filesystem::path>& extraAuthority);

}  // namespace corvo::service
