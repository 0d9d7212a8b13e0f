#include "service/stored_token.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvo::service {

namespace asio = boost::asio;

namespace {

// A plain coroutine with a pointer argument rather than a capturing lambda: GCC 12 mishandles
// lambda temporaries handed to a coroutine inside co_await.
asio::awaitable<Json> readToken(host::KeyValueStore* store) {
  co_return store->get(kUserStore, kTokenKey);
}

}  // namespace

TokenSource storedToken(host::KeyValueStore& store, asio::any_io_executor reader) {
  return [&store, reader]() -> asio::awaitable<std::optional<std::string>> {
    auto reading = readToken(&store);
    Json value = co_await asio::co_spawn(reader, std::move(reading), asio::use_awaitable);
    if (value.is_string()) co_return value.get<std::string>();
    co_return std::nullopt;
  };
}

}  // namespace corvo::service
