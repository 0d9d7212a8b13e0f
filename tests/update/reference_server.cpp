/*
 * Starts corvo-server as a child process with its stdout piped back, then blocks until the first
 * line announces the address it listens on. The text after "listening " becomes base(); any
 * failure after the spawn kills and reaps the child before rethrowing, and the destructor does the
 * same through stop().
 */
#include "reference_server.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace corvo::testing {

namespace {

// The first line the server writes; a generous bound keeps a broken server from hanging the
// test.
std::string readFirstLine(int fd) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Waits up to 30000 ms for each byte; a timeout (0) or an error (negative) both throw.
    if (::poll(&p, 1, 30000) <= 0) throw std::runtime_error("corvo-server announced nothing");
    char c = 0;
    // A read of 0 means end of file, the child's stdout was closed; the partial line read so far
    // goes into the message.
    if (::read(fd, &c, 1) != 1) throw std::runtime_error("corvo-server exited: " + line);
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

ReferenceServer::ReferenceServer(const std::filesystem::path& binary,
                                 const std::filesystem::path& dataDir) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {binary.string(), "--listen", "127.0.0.1:0", "--data",
                                   dataDir.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  stdout_ = fds[0];
  if (rc != 0) {
    ::close(stdout_);
    throw std::runtime_error("cannot start " + binary.string());
  }
  try {
    const std::string line = readFirstLine(stdout_);
    const std::string prefix = "listening ";
    // rfind from position 0 can only match at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected first line: " + line);
    base_ = line.substr(prefix.size());
  } catch (...) {
    stop();
    throw;
  }
}

ReferenceServer::~ReferenceServer() { stop(); }

void ReferenceServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Reset so a second call does nothing.
    pid_ = -1;
  }
  if (stdout_ >= 0) {
    ::close(stdout_);
    stdout_ = -1;
  }
}

}  // namespace corvo::testing
