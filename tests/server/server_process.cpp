/*
 * Starts the built corvo-server as a child process and stops it, inside a scratch folder that
 * TempDir creates and later removes. The constructor sets default arguments, and start() spawns
 * the binary. Its stdout goes to a pipe and its stderr is appended to a file beside the data
 * folder. start() reads the first stdout line and takes the port after its last colon, so port()
 * means something only after start() succeeds. stop() sends SIGTERM and then SIGKILL at the
 * deadline, and the destructor kills a child that is still running.
 */
#include "server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The child is given the parent's environment, so variables set before start() reach it.
extern char** environ;

namespace corvo::server::test {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvo-server-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ServerProcess::ServerProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs)
    : dataDir_(std::move(dataDir)) {
  // Port 0 lets the system choose a free port. The extra arguments are appended after these
  // defaults so that they take precedence.
  args_ = {CORVO_SERVER_BINARY,
           "--listen",
           "127.0.0.1:0",
           "--data",
           dataDir_.string(),
           "--reply-interval-ms",
           "1",
           "--reply-chunk",
           "16",
           "--reply-length",
           "200"};
  args_.insert(args_.end(), extraArgs.begin(), extraArgs.end());
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServerProcess::stderrText() const {
  // The file sits next to the data folder: /tmp/x/data gives /tmp/x/data.stderr.
  std::ifstream in(dataDir_.parent_path() / (dataDir_.filename().string() + ".stderr"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ServerProcess::start() {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto stdout creates a copy without
  // that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string errPath =
      (dataDir_.parent_path() / (dataDir_.filename().string() + ".stderr")).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> argv;
  for (auto& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start corvo-server");
  }
  // The first line on stdout, with a deadline generous enough for a sanitizer build.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    // Polls of 100 ms let the 20 s deadline be checked again between reads.
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto newline = text.find('\n');
  if (newline == std::string::npos) {
    throw std::runtime_error("corvo-server printed no listening line; stderr: " + stderrText());
  }
  line_ = text.substr(0, newline);
  port_ = static_cast<unsigned short>(std::stoi(line_.substr(line_.rfind(':') + 1)));
}

int ServerProcess::stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG lets the loop check the deadline every 10 ms instead of blocking.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // Death by a signal is reported as -1, the same as a timeout.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

}  // namespace corvo::server::test
