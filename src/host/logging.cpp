/*
 * Sets up two spdlog loggers: "console" on stderr, whose level CORVO_LOG may set, and "host",
 * created lazily on first use.
 */
#include "host/logging.hpp"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace corvo::host {

void setUpLogging() {
  auto console = spdlog::stderr_color_mt("console");
  if (const char* level = std::getenv("CORVO_LOG")) {
    console->set_level(spdlog::level::from_str(level));
  }
  spdlog::set_default_logger(console);
}

spdlog::logger& hostLog() {
  // Built once, on the first call. An unset or empty CORVO_HOST_LOG gives a logger with a null
  // sink, so its messages are discarded.
  static std::shared_ptr<spdlog::logger> log = [] {
    const char* wanted = std::getenv("CORVO_HOST_LOG");
    std::shared_ptr<spdlog::logger> l =
        wanted != nullptr && *wanted != '\0'
            ? spdlog::stderr_color_mt("host")
            : std::make_shared<spdlog::logger>("host",
                                               std::make_shared<spdlog::sinks::null_sink_mt>());
    return l;
  }();
  return *log;
}

}  // namespace corvo::host
