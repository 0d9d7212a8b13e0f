// Reads the session token where the credential operations keep it ("Admin-Token" in the
// key-value store ".user.dat"), off the core thread because the store may touch the disk.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "host/key_value_store.hpp"
#include "service/api_client.hpp"

namespace corvo::service {

inline constexpr const char* kUserStore = ".user.dat";
inline constexpr const char* kTokenKey = "Admin-Token";

// `reader` should be a strand: reads then complete in the order requests asked for them, so
// requests reach the duplicate-submit guard in the order they entered the pipeline.
TokenSource storedToken(host::KeyValueStore& store, boost::asio::any_io_executor reader);

}  // namespace corvo::service
