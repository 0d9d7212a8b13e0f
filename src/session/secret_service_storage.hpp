// Protected storage through the desktop's Secret Service (libsecret): one item in the default
// collection, under a schema named after the application identifier.
#pragma once

#include "session/protected_storage.hpp"

namespace corvo::session {

class SecretServiceStorage final : public ProtectedStorage {
 public:
  std::optional<std::string> read() override;
  void write(const std::string& secret) override;
  void remove() override;
};

}  // namespace corvo::session
