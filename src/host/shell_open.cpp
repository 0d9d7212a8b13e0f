/*
 * Opens http, https, mailto and tel addresses with xdg-open, and offers this as the
 * plugin:shell|open command. openWithSystem checks the scheme, starts the handler directly without
 * a shell and reaps it on a detached thread. Any reason thrown along the way becomes the command's
 * failure text.
 */
#include "host/shell_open.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace corvo::host {

bool isOpenableAddress(const std::string& address) {
  auto lower = address.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (lower.starts_with(prefix)) return true;
  }
  return false;
}

void openWithSystem(const std::string& address) {
  if (!isOpenableAddress(address)) {
    throw std::invalid_argument("refused to open \"" + address +
                                "\": only http, https, mailto and tel addresses are opened");
  }
  if (address.find('\0') != std::string::npos) throw std::invalid_argument("address contains NUL");
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    throw std::runtime_error("cannot start xdg-open: " + std::string(std::strerror(rc)));
  }
  // Reap the handler whenever it finishes; it may outlive this call by far.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

void addShellCommands(CommandRouter& router) {
  router.addCommand("plugin:shell|open", [](Json args) -> boost::asio::awaitable<CommandResult> {
    try {
      openWithSystem(requireStringArg(args, "url"));
      co_return CommandResult::success();
    } catch (const std::exception& e) {
      co_return CommandResult::failure(std::string(e.what()));
    }
  });
}

}  // namespace corvo::host
