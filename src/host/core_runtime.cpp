#include "host/core_runtime.hpp"

#include <spdlog/spdlog.h>

#include <exception>

namespace corvo::host {

CoreRuntime::CoreRuntime() : guard_(io_.get_executor()) {
  thread_ = std::thread([this] {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        // Coroutines catch their own failures; anything reaching here is a bug, but the
        // loop must keep serving the window.
        spdlog::error("core loop: {}", e.what());
      }
    }
  });
}

CoreRuntime::~CoreRuntime() { stop(); }

void CoreRuntime::stop() {
  if (!thread_.joinable()) return;
  guard_.reset();
  io_.stop();
  thread_.join();
  pool_.stop();
  pool_.join();
  // Core first: its parked coroutines release pool strands while the pool still exists.
  // Destroying a coroutine chain that spans both contexts posts the destruction of its outer
  // frames to the other context, so alternate until every chain is gone (chains are only a
  // few frames deep; a shut-down context destroys what is posted to it on the next round).
  for (int round = 0; round < 4; ++round) {
    io_.shutdown();
    pool_.shutdown();
  }
}

}  // namespace corvo::host
