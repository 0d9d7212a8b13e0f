/*
 * Makes throwaway TLS material by running the openssl tool inside the test's folder. The
 * constructor creates two self-signed EC P-256 authorities. serverContext writes an extension
 * file, makes a key and request, signs the request with one authority, and loads the result into a
 * TLS server context. Every command runs with the folder as its working directory, so file names
 * are relative, and an authority passed to serverContext must be one the constructor made. A
 * command that exits non-zero throws.
 */
#include "test_certificates.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace corvo::testing {

namespace fs = std::filesystem;

void TestCertificates::run(const std::string& command) const {
  // Each command overwrites openssl.log, so after a failure the log holds only that command's
  // output.
  std::string full = "cd '" + folder_.string() + "' && " + command + " >openssl.log 2>&1";
  if (std::system(full.c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command);
  }
}

TestCertificates::TestCertificates(fs::path folder) : folder_(std::move(folder)) {
  for (const char* ca : {"trusted", "stranger"}) {
    std::string name(ca);
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
        name + ".key -out " + name + ".pem -days 2 -subj '/CN=Corvo test " + name +
        " authority' -addext 'basicConstraints=critical,CA:TRUE' -addext "
        "'keyUsage=critical,keyCertSign,cRLSign'");
  }
}

fs::path TestCertificates::authorityFile(const std::string& authority) const {
  return folder_ / (authority + ".pem");
}

std::shared_ptr<boost::asio::ssl::context> TestCertificates::serverContext(
    const std::string& name, const std::string& altNames, const std::string& authority) {
  // Written before the signing step, because x509 -extfile reads it there to add the alternative
  // names and serverAuth usage.
  std::ofstream(folder_ / (name + ".ext"))
      << "subjectAltName=" << altNames << "\nextendedKeyUsage=serverAuth\n";
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
      ".key -out " + name + ".csr -subj '/CN=" + name + "'");
  // -CAcreateserial creates the authority's serial file if it does not exist yet.
  run("openssl x509 -req -in " + name + ".csr -CA " + authority + ".pem -CAkey " + authority +
      ".key -CAcreateserial -out " + name + ".pem -days 2 -extfile " + name + ".ext");
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  ctx->use_certificate_chain_file((folder_ / (name + ".pem")).string());
  ctx->use_private_key_file((folder_ / (name + ".key")).string(), boost::asio::ssl::context::pem);
  return ctx;
}

}  // namespace corvo::testing
