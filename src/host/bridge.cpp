/*
 * Turns raw page text into router calls and router results back into text. Every entry point posts
 * its work to the core executor, so page_ and the router are only used there. handle() checks the
 * size, parses the message and classifies it: an object with an "event" key goes to the router's
 * listeners and is never answered. Any other message must carry an id and a command name, and runs
 * as a detached coroutine that sends its result back through the answer callback. Outgoing events
 * are built by eventMessage and sent to the one attached page, if there is one.
 */
#include "host/bridge.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

namespace corvo::host {

namespace asio = boost::asio;

namespace {

// Builds {"id": id, "ok": value} or {"id": id, "err": value}. For example, id 7 with a failure "x"
// gives {"id":7,"err":"x"}; the ordered Json keeps id first.
std::string answerText(const Json& id, const CommandResult& result) {
  Json msg = Json::object();
  msg["id"] = id;
  msg[result.ok ? "ok" : "err"] = result.value;
  // Replace invalid UTF-8 rather than throw: the page must always get its answer.
  return msg.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Bridge::Bridge(asio::any_io_executor core, const CommandRouter& router)
    : core_(std::move(core)), router_(router) {}

void Bridge::attachPage(Send sendToPage) {
  // Posted rather than assigned here, so page_ is only ever written on the core thread, where emit
  // reads it.
  asio::post(core_, [this, s = std::move(sendToPage)]() mutable { page_ = std::move(s); });
}

void Bridge::detachPage() {
  asio::post(core_, [this] { page_ = nullptr; });
}

std::string Bridge::eventMessage(const std::string& event, const Json& payload) {
  Json msg = {{"event", event}, {"payload", payload}};
  return msg.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Bridge::emit(std::string event, Json payload) {
  asio::post(core_, [this, e = std::move(event), p = std::move(payload)] {
    // An event emitted while no page is attached is dropped, not queued.
    if (page_) page_(eventMessage(e, p));
  });
}

void Bridge::receive(std::string text, Send answer) {
  // The lambda is mutable so the captured text can be moved into handle.
  asio::post(core_, [this, t = std::move(text), a = std::move(answer)]() mutable {
    handle(std::move(t), a);
  });
}

void Bridge::handle(std::string text, const Send& answer) {
  // Refusals made before a valid id is known answer with a null id, so the page cannot tie them to
  // a pending call.
  auto refuse = [&](const std::string& why) {
    spdlog::warn("bridge message refused: {}", why);
    if (answer)
      answer(answerText(nullptr, CommandResult::failure("bridge message refused: " + why)));
  };
  if (text.size() > kMaxMessageBytes) {
    refuse("message of " + std::to_string(text.size()) + " bytes is larger than the limit");
    return;
  }
  // With allow_exceptions false, bad text yields a discarded value instead of a thrown parse
  // error.
  Json msg = Json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) {
    refuse("not a JSON object");
    return;
  }
  // A message with an "event" key is treated as an event even if it also has an id or cmd.
  if (auto ev = msg.find("event"); ev != msg.end()) {
    if (!ev->is_string()) {
      refuse("event name is not a string");
      return;
    }
    // A missing payload is delivered as null.
    router_.deliver(ev->get<std::string>(), msg.value("payload", Json()));
    return;
  }
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  // The id is echoed back exactly as given, e.g. 7 or "a1". A fractional or missing id is refused
  // with a null id.
  if (id == msg.end() || !(id->is_number_integer() || id->is_string())) {
    refuse("command without a numeric or text id");
    return;
  }
  // From here on the id is valid, so the failure is answered under it and the page's pending call
  // settles.
  if (cmd == msg.end() || !cmd->is_string()) {
    if (answer)
      answer(answerText(*id, CommandResult::failure("bridge message refused: no command name")));
    return;
  }
  // Missing args become an empty object.
  Json args = msg.value("args", Json::object());
  // The coroutine captures copies of name, args, id and answer, because text and msg die when
  // handle returns. Because it is detached, handle returns at once, several commands can be in
  // flight, and answers arrive in completion order.
  asio::co_spawn(
      core_,
      [this, name = cmd->get<std::string>(), args = std::move(args), id = *id,
       answer]() mutable -> asio::awaitable<void> {
        CommandResult result = co_await router_.invoke(name, std::move(args));
        if (answer) answer(answerText(id, result));
      },
      asio::detached);
}

}  // namespace corvo::host
