/*
 * Builds the client's session and chat stores, wires their hooks to bridge events and layout
 * flags, and exposes them as bridge commands. The constructor creates each object after the
 * objects it depends on. startSessionSequence restores the session and then loads chat data.
 * frameHooks passes the store snapshots and that sequence to the frame commands. addCommands
 * registers the "session|" and "chat|" handlers, which turn store results into CommandResult.
 */
#include "app/client_stores.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "service/tls_context.hpp"
#include "session/secret_service_storage.hpp"

namespace corvo::app {

namespace asio = boost::asio;
using host::CommandResult;
using host::requireStringArg;

namespace {

// Success carries no payload; an error goes to the page as its JSON.
CommandResult fromApi(const service::ApiResult& r) {
  return r.ok() ? CommandResult::success() : CommandResult::failure(r.error().toJson());
}

// A Failure that converts to true holds an error; an empty one is success.
CommandResult fromFailure(const chat::Failure& f) {
  return f ? CommandResult::failure(f->toJson()) : CommandResult::success();
}

// A missing or null argument reads as false; any other non-boolean value throws invalid_argument.
bool optionalBool(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    throw std::invalid_argument(std::string("argument `") + name + "` must be a boolean");
  return it->get<bool>();
}

}  // namespace

ClientStores::ClientStores(asio::any_io_executor core, asio::any_io_executor storeStrand,
                           const host::InstallSettings& settings, host::KeyValueStore& store,
                           service::ApiClient& api, host::Bridge& bridge, LayoutFlags& layout)
    : core_(core), tls_(service::makeClientTlsContext(settings.caFile)) {
  // Build order matters: creds_ refers to *vault_, session_ to *creds_, and chat_ to *creds_ and
  // tls_. Members are destroyed in reverse declaration order, so each dependant goes before what
  // it uses.
  vault_ = std::make_unique<session::SecretServiceStorage>();
  creds_ = std::make_unique<session::CredentialStore>(store, *vault_, storeStrand);
  session_ = std::make_unique<session::SessionStore>(
      core, api, *creds_,
      session::SessionStore::Hooks{[&bridge](const Json& changed) {
                                     bridge.emit("state://session", {{"set", changed}});
                                   },
                                   [this] { startSessionSequence(); }});
  // Lets the API client sign the session out; the lambda captures this, so ClientStores must
  // outlive the client's use of it.
  api.setLoginOut([this] { session_->loginOut(); });

  chat::ChatStore::Hooks hooks;
  hooks.publish = [&bridge](const Json& change) { bridge.emit("state://chat", change); };
  hooks.isNarrow = [&layout] { return layout.isNarrow(); };
  hooks.asideOpen = [&layout] { return layout.asideOpen(); };
  hooks.setAsideOpen = [&layout](bool v) { layout.setAsideOpen(v); };
  // A failed reply stream shows an error toast with duration 5000.
  hooks.notifyStreamFailure = [&bridge](const std::string& text) {
    bridge.emit("ui://toast", {{"kind", "error"}, {"text", text}, {"duration", 5000}});
  };
  chat_ = std::make_unique<chat::ChatStore>(
      core, api, *creds_, tls_, chat::replyStreamAddress(settings.wsUrl), std::move(hooks));
}

void ClientStores::startSessionSequence() {
  // Detached: nothing awaits or cancels the run, so two calls give two sequences running side by
  // side. The lambda captures this, so the object must outlive each run.
  asio::co_spawn(
      core_,
      [this]() -> asio::awaitable<void> {
        // Chat data loads only when session init yields true.
        if (co_await session_->init()) {
          // A failure was already shown to the user by the request pipeline.
          co_await chat_->init();
        } else {
          spdlog::warn("当前用户未登录");
        }
      },
      asio::detached);
}

FrameHooks ClientStores::frameHooks() {
  return {[this] { return session_->snapshot(); }, [this] { return chat_->snapshot(); },
          [this] { startSessionSequence(); }};
}

void ClientStores::addCommands(host::CommandRouter& router) {
  using Handler = host::CommandHandler;
  auto& s = *session_;
  auto& c = *chat_;
  // Each handler captures a store by reference. A missing or non-string argument throws from
  // requireStringArg before the store is called.
  const std::pair<const char*, Handler> commands[] = {
      {"session|init",
       [&s](Json) -> asio::awaitable<CommandResult> {
         co_return CommandResult::success(co_await s.init());
       }},
      {"session|login",
       [&s](Json a) -> asio::awaitable<CommandResult> {
         co_return fromApi(
             co_await s.login(requireStringArg(a, "email"), requireStringArg(a, "password")));
       }},
      {"session|register",
       [&s](Json a) -> asio::awaitable<CommandResult> {
         co_return fromApi(co_await s.registerUser(requireStringArg(a, "email"),
                                                   requireStringArg(a, "password"),
                                                   requireStringArg(a, "code")));
       }},
      {"session|saveUserCertificate",
       [&s](Json a) -> asio::awaitable<CommandResult> {
         // The call is synchronous and the command always reports success.
         s.saveUserCertificate(requireStringArg(a, "email"), requireStringArg(a, "password"));
         co_return CommandResult::success();
       }},
      {"session|loginOut",
       [&s](Json) -> asio::awaitable<CommandResult> {
         s.loginOut();
         co_return CommandResult::success();
       }},
      {"chat|init",
       [&c](Json) -> asio::awaitable<CommandResult> { co_return fromFailure(co_await c.init()); }},
      {"chat|switchTopic",
       [&c](Json a) -> asio::awaitable<CommandResult> {
         co_return fromFailure(co_await c.switchTopic(host::requireArg(a, "id")));
       }},
      {"chat|removeTopic",
       [&c](Json a) -> asio::awaitable<CommandResult> {
         co_return fromFailure(co_await c.removeTopic(host::requireArg(a, "id")));
       }},
      {"chat|addTopic",
       [&c](Json a) -> asio::awaitable<CommandResult> {
         co_return fromFailure(
             co_await c.addTopic(requireStringArg(a, "name"), a.value("roleId", Json())));
       }},
      {"chat|sendMessage",
       [&c](Json a) -> asio::awaitable<CommandResult> {
         co_return fromFailure(
             co_await c.sendMessage(requireStringArg(a, "text"), optionalBool(a, "withContext")));
       }},
  };
  // Registers the ten commands above under their names.
  for (const auto& [name, handler] : commands) router.addCommand(name, handler);
}

}  // namespace corvo::app
