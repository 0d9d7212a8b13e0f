// corvo-server: the reference chat service. Prints "listening URL" on stdout once it accepts
// connections; SIGTERM or SIGINT ends it with status 0 after everything is written.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "chat_server.hpp"
#include "server_options.hpp"

namespace {

using corvo::server::Millis;
using corvo::server::parseDuration;

}  // namespace

// Reads the command line into ServerOptions, checks it, sets up logging and signals, then runs the
// chat server on one io_context until it stops. Durations arrive as strings and go through
// parseDuration after parsing. Every option uses its last value when given twice. Any
// configuration error is printed to stderr with status 2, while CLI11's own errors and --help go
// through app.exit. A SIGINT or SIGTERM calls server.stop(), and main returns 0 once io.run() has
// no work left.
int main(int argc, char** argv) {
  corvo::server::ServerOptions options;
  CLI::App app{"corvo-server: the reference CorvoAI chat service"};
  std::string listen = "127.0.0.1:8080";
  // Durations are kept as text here so that --help shows them as given; the loop over `durations`
  // turns them into Millis after parsing.
  std::string sessionTtl = "7d", codeTtl = "10m", codeCooldown = "60s", replyInterval = "30ms";
  std::string requestTimeout = "30s", wsTokenTimeout = "10s", wsIdleTimeout = "120s";
  std::string tlsCert, tlsKey, logLevel = "info";
  // A flag given twice takes its last value, so wrappers can append overrides.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free port")
      ->capture_default_str();
  app.add_option("--data", options.dataDir, "data folder (database, outbox, pages, avatars)")
      ->capture_default_str();
  app.add_option("--tls-cert", tlsCert, "PEM certificate chain: serve https and wss");
  app.add_option("--tls-key", tlsKey, "PEM private key of --tls-cert");
  app.add_option("--public-url", options.publicUrl,
                 "address clients reach the service at, for links it hands out "
                 "(default: from each request's Host)");
  app.add_option("--session-ttl", sessionTtl, "session lifetime")->capture_default_str();
  app.add_option("--code-ttl", codeTtl, "verification code lifetime")->capture_default_str();
  app.add_option("--code-cooldown", codeCooldown, "wait before another code for the same address")
      ->capture_default_str();
  app.add_option("--reply-chunk", options.replyChunk, "code points per reply fragment")
      ->capture_default_str()
      ->check(CLI::Range(1, 1 << 20));
  // The option is seeded from the options default so that capture_default_str shows the real
  // default; it is copied back into options.replyInterval after parsing.
  std::int64_t replyIntervalMs = options.replyInterval.count();
  app.add_option("--reply-interval-ms", replyIntervalMs,
                 "pause before each reply fragment, milliseconds")
      ->capture_default_str()
      ->check(CLI::Range(0, 60'000));
  app.add_option("--reply-length", options.replyLength,
                 "built-in assistant: code points per reply at least")
      ->capture_default_str();
  app.add_option("--llm-base-url", options.llmBaseUrl,
                 "OpenAI-compatible server, e.g. https://api.example.com/v1 (key from "
                 "CORVO_LLM_API_KEY)");
  app.add_option("--llm-model", options.llmModel, "model name for --llm-base-url");
  app.add_option("--quota-messages", options.quotaMessages, "messages per account, 0 = unlimited")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--quota-words", options.quotaWords, "characters per account, 0 = unlimited")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--body-limit", options.bodyLimit, "largest request body in bytes")
      ->capture_default_str();
  app.add_option("--request-timeout", requestTimeout, "time to receive one whole request")
      ->capture_default_str();
  app.add_option("--ws-token-timeout", wsTokenTimeout, "time for a reply stream to send its token")
      ->capture_default_str();
  app.add_option("--ws-idle-timeout", wsIdleTimeout,
                 "silence before a reply stream is pinged and dropped")
      ->capture_default_str();
  app.add_option("--max-connections", options.maxConnections, "open connections at most")
      ->capture_default_str();
  app.add_option("--log-level", logLevel, "trace, debug, info, warn, error or off")
      ->capture_default_str();

  try {
    // Everything is parsed before any check below, so a later flag can still override an earlier
    // one under TakeLast.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints help, version or the parse error and gives back CLI11's status, which is 0
    // for --help.
    return app.exit(e);
  }

  // Status 2 marks a value that CLI11 accepted but this program rejects, and also any exception
  // thrown while starting or running the server.
  const auto fail = [](const std::string& message) {
    std::cerr << "corvo-server: " << message << "\n";
    return 2;
  };
  const auto address = corvo::server::parseListenAddress(listen);
  if (!address) return fail("--listen must be HOST:PORT, got " + listen);
  options.host = address->host;
  options.port = address->port;
  // Each entry ties a flag name to its raw string and to the Millis field it fills, so one loop
  // parses and reports all six the same way.
  const std::pair<const char*, std::pair<std::string*, Millis*>> durations[] = {
      {"--session-ttl", {&sessionTtl, &options.sessionTtl}},
      {"--code-ttl", {&codeTtl, &options.codeTtl}},
      {"--code-cooldown", {&codeCooldown, &options.codeCooldown}},
      {"--request-timeout", {&requestTimeout, &options.requestTimeout}},
      {"--ws-token-timeout", {&wsTokenTimeout, &options.wsTokenTimeout}},
      {"--ws-idle-timeout", {&wsIdleTimeout, &options.wsIdleTimeout}},
  };
  for (const auto& [name, slot] : durations) {
    const auto value = parseDuration(*slot.first);
    // The first bad value stops start-up, and the message names only that flag.
    if (!value) return fail(std::string(name) + " is not a duration (90, 1500ms, 30s, 10m, 7d)");
    *slot.second = *value;
  }
  options.replyInterval = Millis(replyIntervalMs);
  // An empty string means the flag was not given, and the option fields stay unset.
  if (!tlsCert.empty()) options.tlsCert = tlsCert;
  if (!tlsKey.empty()) options.tlsKey = tlsKey;
  if (!options.llmBaseUrl.empty() && options.llmModel.empty()) {
    return fail("--llm-base-url needs --llm-model");
  }
  // The API key comes only from the environment. When the variable is unset, llmApiKey keeps its
  // default.
  if (const char* key = std::getenv("CORVO_LLM_API_KEY")) options.llmApiKey = key;

  // Diagnostics go to stderr; stdout carries only the "listening" line that tools wait for.
  auto logger = spdlog::stderr_color_mt("corvo-server");
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::from_str(logLevel));
  // With SIGPIPE ignored, a write to a peer that has gone away fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    // The concurrency hint of 1 matches the single thread that calls io.run() below.
    boost::asio::io_context io(1);
    corvo::server::ChatServer server(io, options);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // An error code, such as operation_aborted when the set is cancelled, means no signal arrived,
    // so the server is not stopped.
    signals.async_wait([&server](const boost::system::error_code& error, int) {
      if (!error) server.stop();
    });
    // The URL is printed only after start(), so the "listening" line appears once connections are
    // accepted.
    server.start();
    std::cout << "listening " << server.url() << std::endl;
    spdlog::info("data in {}", options.dataDir.string());
    // io.run() returns when no work is left, which happens after server.stop() and the signal wait
    // have both completed.
    io.run();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  spdlog::info("stopped");
  return 0;
}
