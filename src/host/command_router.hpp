// Named commands and events that the page and the native side exchange, independent of how
// the messages travel (web view script handler or loopback WebSocket).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/json.hpp"

namespace corvo::host {

// What a command answers: its result, or its error value (a text for host services, an
// ApiError object for app operations).
struct CommandResult {
  bool ok = true;
  Json value;

  static CommandResult success(Json v = nullptr) { return {true, std::move(v)}; }
  static CommandResult failure(Json v) { return {false, std::move(v)}; }
};

// Runs on the core thread; may suspend but must never block it.
using CommandHandler = std::function<boost::asio::awaitable<CommandResult>(Json args)>;
using EventListener = std::function<void(const Json& payload)>;

class CommandRouter {
 public:
  // Registration happens before the first message arrives; later lookups are read-only.
  void addCommand(std::string name, CommandHandler handler);
  void addListener(std::string event, EventListener listener);

  bool hasCommand(const std::string& name) const;
  boost::asio::awaitable<CommandResult> invoke(const std::string& name, Json args) const;
  void deliver(const std::string& event, const Json& payload) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
  std::map<std::string, std::vector<EventListener>, std::less<>> listeners_;
};

// Reads a named argument of a command, failing with a text that names what is missing.
const Json& requireArg(const Json& args, const char* name);
std::string requireStringArg(const Json& args, const char* name);

}  // namespace corvo::host
