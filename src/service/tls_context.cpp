/*
 * Builds the TLS client context for the service client: SSLv2 through TLS 1.1 are refused, and
 * peers are checked against the system's default authorities plus an optional extra authority
 * file. Peer verification is switched on before the context is returned.
 */
#include "service/tls_context.hpp"

#include <boost/system/system_error.hpp>
#include <stdexcept>

namespace corvo::service {

namespace ssl = boost::asio::ssl;

ssl::context makeClientTlsContext(const std::optional<std::filesystem::path>& extraAuthority) {
  ssl::context ctx(ssl::context::tls_client);
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  ctx.set_default_verify_paths();
  if (extraAuthority) {
    try {
      // This adds to the default paths loaded above rather than replacing them.
      ctx.load_verify_file(extraAuthority->string());
    } catch (const boost::system::system_error& e) {
      throw std::runtime_error("cannot load the certificate authority file " +
                               extraAuthority->string() + ": " + e.what());
    }
  }
  ctx.set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace corvo::service
