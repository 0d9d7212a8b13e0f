/*
 * Builds a throwaway certificate authority with three openssl commands run through the shell in a
 * temporary folder. They create a self-signed P-256 authority, then a key and signing request for
 * localhost, then the server certificate signed by the authority with the extensions in
 * server.ext. serverContext() loads that certificate and key into a new TLS server context.
 */
#include "test_authority.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace corvo::testing {

namespace {

void run(const std::filesystem::path& dir, const std::string& command) {
  // Each command runs inside the folder, whose path is single-quoted, and appends its output to
  // openssl.log there; a non-zero exit status throws with the command text.
  const std::string full = "cd '" + dir.string() + "' && " + command + " >>openssl.log 2>&1";
  if (std::system(full.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

}  // namespace

TestAuthority::TestAuthority() {
  const auto& dir = dir_.path();
  run(dir,
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout authority.key -out authority.pem -days 2 -subj '/CN=Update test authority' "
      "-addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign'");
  // The file must be written before the signing command reads it through -extfile.
  std::ofstream(dir / "server.ext") << "subjectAltName=DNS:localhost\n"
                                       "extendedKeyUsage=serverAuth\n";
  run(dir,
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
      "-out server.csr -subj '/CN=localhost'");
  run(dir,
      "openssl x509 -req -in server.csr -CA authority.pem -CAkey authority.key "
      "-CAcreateserial -out server.pem -days 2 -extfile server.ext");
}

std::shared_ptr<boost::asio::ssl::context> TestAuthority::serverContext() const {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  ctx->use_certificate_chain_file((dir_.path() / "server.pem").string());
  ctx->use_private_key_file((dir_.path() / "server.key").string(), boost::asio::ssl::context::pem);
  return ctx;
}

}  // namespace corvo::testing
