#include "reference_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace corvo::testing {

namespace fs = std::filesystem;

std::string ReferenceService::binary() {
  // CORVO_SERVER_BINARY in the environment points at a binary built elsewhere.
  const char* given = std::getenv("CORVO_SERVER_BINARY");
  const std::string path = given != nullptr && *given != '\0' ? given : CORVO_SERVER_BINARY;
  return !path.empty() && fs::exists(path) ? path : std::string();
}

ReferenceService::ReferenceService(fs::path dataDir, std::vector<std::string> extraArgs)
    : dataDir_(std::move(dataDir)) {
  // Output goes to a file, not a pipe: a pipe nobody reads any more would kill the service
  // with SIGPIPE at its next log line, and a service holding the test's own output open would
  // keep whoever reads it waiting after the test is gone.
  const fs::path output = dataDir_ / "service-output.log";
  const std::string program = binary();
  std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--data", dataDir_.string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + output.string());
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on. A test killed by its time limit takes the
    // service with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fd);
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
  // A service that never prints the line fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::regex listening(R"(listening (http://[0-9.]+:[0-9]+))");
  std::string text;
  std::smatch m;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(output);
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
    if (std::regex_search(text, m, listening)) break;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    ::usleep(20'000);
  }
  if (m.empty()) {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    throw std::runtime_error("corvo-server did not report its address: " + text);
  }
  base_ = m[1];
}

ReferenceService::~ReferenceService() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string ReferenceService::lastCodeFor(const std::string& email) const {
  std::string code;
  fs::file_time_type newest{};
  const std::regex codeLine(R"(验证码：([0-9A-Za-z]+))");
  for (const auto& entry : fs::directory_iterator(dataDir_ / "outbox")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string mail = text.str();
    std::smatch m;
    if (mail.find(email) == std::string::npos || !std::regex_search(mail, m, codeLine)) continue;
    if (code.empty() || entry.last_write_time() >= newest) {
      newest = entry.last_write_time();
      code = m[1];
    }
  }
  return code;
}

}  // namespace corvo::testing
