// A certificate authority and a server certificate for "localhost", made with the openssl
// tool in a temporary folder, for tests of the verified HTTPS path.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <memory>

#include "support/temp_dir.hpp"

namespace corvo::testing {

class TestAuthority {
 public:
  TestAuthority();

  // The authority's certificate (PEM), as an installation would name it.
  std::filesystem::path authorityFile() const { return dir_.path() / "authority.pem"; }
  // A server context presenting the certificate for "localhost" signed by the authority.
  std::shared_ptr<boost::asio::ssl::context> serverContext() const;

 private:
  TempDir dir_;
};

}  // namespace corvo::testing
