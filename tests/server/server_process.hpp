// Runs the built corvo-server as a child process on a free loopback port, the way a user or
// ./x run starts it, and stops it with SIGTERM.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvo::server::test {

// A fresh folder under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ServerProcess {
 public:
  // Fast reply pacing unless the caller's arguments say otherwise (later flags win in CLI11).
  ServerProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the process and waits for its "listening" line; throws when it does not come.
  void start();
  // SIGTERM, then waits; answers the exit status (-1 on timeout or death by signal).
  int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool running() const { return pid_ > 0; }

  unsigned short port() const { return port_; }
  const std::string& listeningLine() const { return line_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  std::string stderrText() const;

 private:
  std::filesystem::path dataDir_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::string line_;
};

}  // namespace corvo::server::test
