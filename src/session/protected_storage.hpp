// The platform's per-user protected storage for one secret text (the remembered login).
// Calls block on the system service: run them on the worker pool.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace corvo::session {

class ProtectedStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProtectedStorage {
 public:
  virtual ~ProtectedStorage() = default;
  // Nothing when no secret is stored; throws when the storage cannot be reached.
  virtual std::optional<std::string> read() = 0;
  virtual void write(const std::string& secret) = 0;
  virtual void remove() = 0;
};

}  // namespace corvo::session
