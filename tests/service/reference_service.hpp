// The reference chat service (corvo-server) as a child process on a free loopback port, for
// the cases that check the client against a real service rather than scripted answers.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvo::testing {

class ReferenceService {
 public:
  // The binary ($CORVO_SERVER_BINARY, else the one of this build), or "" when there is none.
  static std::string binary();

  // Starts it with its data in `dataDir` and waits for its "listening" line; throws when the
  // line does not come.
  explicit ReferenceService(std::filesystem::path dataDir, std::vector<std::string> extraArgs = {});
  ~ReferenceService();
  ReferenceService(const ReferenceService&) = delete;
  ReferenceService& operator=(const ReferenceService&) = delete;

  const std::string& base() const { return base_; }
  // The verification code of the newest mail to `email`, read from the service's outbox.
  std::string lastCodeFor(const std::string& email) const;

 private:
  std::filesystem::path dataDir_;
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace corvo::testing
