/*
 * Holds the name-to-handler and event-to-listeners tables. Any exception a handler or listener
 * throws becomes a logged warning instead of escaping. A command resolves to a single handler
 * whose coroutine result is awaited. An event fans out to every listener registered under its
 * name, in registration order.
 */
#include "host/command_router.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace corvo::host {

void CommandRouter::addCommand(std::string name, CommandHandler handler) {
  // A second registration under the same name replaces the first handler.
  commands_.insert_or_assign(std::move(name), std::move(handler));
}

void CommandRouter::addListener(std::string event, EventListener listener) {
  listeners_[std::move(event)].push_back(std::move(listener));
}

bool CommandRouter::hasCommand(const std::string& name) const { return commands_.contains(name); }

boost::asio::awaitable<CommandResult> CommandRouter::invoke(const std::string& name,
                                                            Json args) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    // An unknown name is a failure value, not an exception, e.g. "command foo not found".
    co_return CommandResult::failure("command " + name + " not found");
  }
  try {
    // The co_await sits inside the try, so exceptions thrown after the handler has suspended are
    // caught too.
    co_return co_await it->second(std::move(args));
  } catch (const std::exception& e) {
    // A handler that throws is a bug or bad input it did not foresee; the page still gets an
    // answer so its promise never hangs.
    spdlog::warn("command {} failed: {}", name, e.what());
    co_return CommandResult::failure(std::string(e.what()));
  }
}

void CommandRouter::deliver(const std::string& event, const Json& payload) const {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  // A throwing listener is logged and the remaining listeners still run.
  for (const auto& listener : it->second) {
    try {
      listener(payload);
    } catch (const std::exception& e) {
      spdlog::warn("listener of {} failed: {}", event, e.what());
    }
  }
}

const Json& requireArg(const Json& args, const char* name) {
  // Args that are not an object, null included, report the argument as missing.
  if (!args.is_object() || !args.contains(name)) {
    throw std::invalid_argument(std::string("missing argument `") + name + "`");
  }
  return args.at(name);
}

std::string requireStringArg(const Json& args, const char* name) {
  const Json& v = requireArg(args, name);
  if (!v.is_string()) {
    throw std::invalid_argument(std::string("argument `") + name + "` must be a string");
  }
  return v.get<std::string>();
}

}  // namespace corvo::host
