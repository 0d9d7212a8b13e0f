// Certificate authorities and server certificates made for one test with the openssl tool.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <memory>
#include <string>

namespace corvo::testing {

class TestCertificates {
 public:
  // Two independent authorities in `folder`: "trusted" and "stranger".
  explicit TestCertificates(std::filesystem::path folder);

  std::filesystem::path authorityFile(const std::string& authority = "trusted") const;

  // A server certificate for the given subject alternative names (e.g. "DNS:localhost"),
  // signed by the named authority; returns a server context using it.
  std::shared_ptr<boost::asio::ssl::context> serverContext(
      const std::string& name, const std::string& altNames,
      const std::string& authority = "trusted");

 private:
  void run(const std::string& command) const;
  std::filesystem::path folder_;
};

}  // namespace corvo::testing
