// corvo-server started for one test: the reference service on a free loopback port with a
// data folder of the test's choosing; stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvo::testing {

class ReferenceServer {
 public:
  // Throws std::runtime_error when the server does not start or announce its address.
  ReferenceServer(const std::filesystem::path& binary, const std::filesystem::path& dataDir);
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  // "http://HOST:PORT" as the server announced it.
  const std::string& base() const { return base_; }

 private:
  void stop();

  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string base_;
};

}  // namespace corvo::testing
