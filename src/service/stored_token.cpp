#include "service/stored_token.hpp"

#include "host/run_on.hpp"

namespace corvo::service {

TokenSource storedToken(host::KeyValueStore& store, boost::asio::any_io_executor reader) {
  return [&store, reader]() -> boost::asio::awaitable<std::optional<std::string>> {
    Json value =
        co_await host::runOn(reader, [&store] { return store.get(kUserStore, kTokenKey); });
    if (value.is_string()) co_return value.get<std::string>();
    co_return std::nullopt;
  };
}

}  // namespace corvo::service
