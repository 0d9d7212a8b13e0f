/*
 * Registers the four "frame|" commands. Three of them update LayoutFlags from what the page
 * reports. "frame|ready" answers with one mirror of the session, chat and frame state and queues
 * the start-up hook. Every lambda holds flags by reference, so it must outlive the router.
 */
#include "app/frame_commands.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

namespace corvo::app {

namespace asio = boost::asio;
using host::CommandResult;

namespace {

bool boolArg(const Json& args, const char* name) {
  // A missing argument throws from requireArg; a present non-boolean throws invalid_argument.
  const Json& v = host::requireArg(args, name);
  if (!v.is_boolean())
    throw std::invalid_argument(std::string("argument `") + name + "` must be a boolean");
  return v.get<bool>();
}

}  // namespace

void addFrameCommands(host::CommandRouter& router, LayoutFlags& flags, FrameHooks hooks) {
  router.addCommand("frame|ready", [&flags, hooks](Json) -> asio::awaitable<CommandResult> {
    Json mirror = {
        {"session", hooks.sessionSnapshot ? hooks.sessionSnapshot() : Json()},
        {"chat", hooks.chatSnapshot ? hooks.chatSnapshot() : Json()},
        {"frame", flags.snapshot()},
    };
    // The start-up sequence begins after the page holds the mirror it will update.
    if (hooks.onReady) asio::post(co_await asio::this_coro::executor, hooks.onReady);
    co_return CommandResult::success(std::move(mirror));
  });
  router.addCommand("frame|narrow", [&flags](Json args) -> asio::awaitable<CommandResult> {
    flags.setNarrow(boolArg(args, "value"));
    co_return CommandResult::success();
  });
  router.addCommand("frame|setAsideOpen", [&flags](Json args) -> asio::awaitable<CommandResult> {
    flags.setAsideOpen(boolArg(args, "value"));
    co_return CommandResult::success();
  });
  router.addCommand("frame|route", [&flags](Json args) -> asio::awaitable<CommandResult> {
    std::string path = host::requireStringArg(args, "path");
    // An absent query becomes an empty object and any non-object throws. Repeating the same path
    // and query publishes nothing, because setRoute ignores equal routes.
    Json query = args.value("query", Json::object());
    if (!query.is_object()) throw std::invalid_argument("argument `query` must be an object");
    flags.setRoute({{"path", path}, {"query", query}});
    co_return CommandResult::success();
  });
}

}  // namespace corvo::app
