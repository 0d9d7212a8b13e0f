// The "plugin:store|..." command family: the key-value store offered to the page.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "host/command_router.hpp"
#include "host/key_value_store.hpp"

namespace corvo::host {

void addStoreCommands(CommandRouter& router, KeyValueStore& store,
                      boost::asio::any_io_executor workers);

}  // namespace corvo::host
