// The session token (in the key-value store file) and the remembered login (in protected
// storage), each operation completing when the store steps it issued have completed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "host/key_value_store.hpp"
#include "session/protected_storage.hpp"

namespace corvo::session {

struct UserCert {
  std::string email;
  std::string password;
  bool operator==(const UserCert&) const = default;
};

class CredentialStore {
 public:
  static constexpr const char* kStorePath = ".user.dat";
  static constexpr const char* kTokenKey = "Admin-Token";
  static constexpr const char* kPlainCertKey = "UserCert";

  CredentialStore(host::KeyValueStore& store, ProtectedStorage& vault,
                  boost::asio::any_io_executor workers)
      : store_(store), vault_(vault), workers_(std::move(workers)) {}

  boost::asio::awaitable<std::optional<std::string>> getToken();
  boost::asio::awaitable<void> setToken(std::string token);
  boost::asio::awaitable<void> removeToken();

  boost::asio::awaitable<std::optional<UserCert>> getUserCert();
  // Throws ProtectedStorageError when there is no protected storage: a login is never
  // written anywhere in the clear.
  boost::asio::awaitable<void> saveUserCert(UserCert cert);
  boost::asio::awaitable<void> removeUserCert();

 private:
  host::KeyValueStore& store_;
  ProtectedStorage& vault_;
  boost::asio::any_io_executor workers_;
};

}  // namespace corvo::session
