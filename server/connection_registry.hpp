// Every open connection, so that a shutdown can end them instead of waiting for their clients.
// Entries are weak: a connection lives as long as its own coroutines hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace corvo::server {

class Closable {
 public:
  virtual ~Closable() = default;
  // Drops the connection at once; pending operations on it end with an error.
  virtual void abort() = 0;
};

class ConnectionRegistry {
 public:
  std::uint64_t add(std::weak_ptr<Closable> connection);
  void remove(std::uint64_t id) { connections_.erase(id); }
  std::size_t size() const { return connections_.size(); }
  void abortAll();

 private:
  std::uint64_t next_ = 1;
  std::unordered_map<std::uint64_t, std::weak_ptr<Closable>> connections_;
};

}  // namespace corvo::server
