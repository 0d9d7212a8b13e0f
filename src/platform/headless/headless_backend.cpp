// corvo-chat --headless: the loopback server instead of a window, until SIGINT or SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <optional>

#include "platform/backend.hpp"
#include "platform/headless/access_token.hpp"
#include "platform/headless/headless_server.hpp"
#include "platform/headless/listen_address.hpp"
#include "platform/headless/window_commands.hpp"

namespace corvo::platform {

int runHeadless(HostContext& ctx, const std::string& listen) {
  std::uint16_t port = 0;
  try {
    port = parseListenAddress(listen);
  } catch (const std::invalid_argument& e) {
    std::cerr << "corvo-chat: " << e.what() << '\n';
    return 2;
  }
  addHeadlessWindowCommands(ctx.router);

  // The server runs on this (the main) thread, which has nothing else to do without a window;
  // the core thread stays free for commands.
  boost::asio::io_context io(1);
  std::optional<HeadlessServer> server;
  try {
    server.emplace(io, ctx, port, newAccessToken());
  } catch (const boost::system::system_error& e) {
    std::cerr << "corvo-chat: cannot listen on " << listen << ": " << e.code().message() << '\n';
    return 1;
  }
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    server->stop();
    io.stop();
  });
  server->start();
  std::cout << "listening " << server->url() << std::endl;
  io.run();
  return 0;
}

}  // namespace corvo::platform
