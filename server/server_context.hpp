// What every connection of one listening service shares.
#pragma once

#include <string>

#include "account_store.hpp"
#include "api_service.hpp"
#include "connection_registry.hpp"
#include "reply_hub.hpp"
#include "server_options.hpp"

namespace corvo::server {

struct ServerContext {
  const ServerOptions& options;
  ApiService& api;
  AccountStore& accounts;
  ReplyHub& hub;
  ConnectionRegistry& connections;  // HTTP connections
  ConnectionRegistry& streams;      // reply streams, closed politely first on shutdown
  std::string scheme;               // "http" or "https"
  std::string fallbackHost;         // "host:port" the service listens on
  bool stopping = false;
};

}  // namespace corvo::server
