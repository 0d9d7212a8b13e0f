#include "connection_registry.hpp"

#include <vector>

namespace corvo::server {

std::uint64_t ConnectionRegistry::add(std::weak_ptr<Closable> connection) {
  const std::uint64_t id = next_++;
  connections_.emplace(id, std::move(connection));
  return id;
}

void ConnectionRegistry::abortAll() {
  // abort() may finish a connection's coroutine, which removes its entry: copy first.
  std::vector<std::shared_ptr<Closable>> live;
  for (auto& [id, weak] : connections_) {
    if (auto connection = weak.lock()) live.push_back(std::move(connection));
  }
  for (const auto& connection : live) connection->abort();
}

}  // namespace corvo::server
