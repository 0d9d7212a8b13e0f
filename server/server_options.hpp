// Everything that can be set on corvo-server's command line, with the defaults it runs with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvo::server {

using Millis = std::chrono::milliseconds;

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8080;
  std::filesystem::path dataDir = "corvo-data";
  std::optional<std::filesystem::path> tlsCert;
  std::optional<std::filesystem::path> tlsKey;
  // The address clients reach the service at, for links the service hands out (role
  // pictures, page images); empty: taken from each request's Host header.
  std::string publicUrl;

  Millis sessionTtl = std::chrono::hours(24 * 7);
  Millis codeTtl = std::chrono::minutes(10);
  Millis codeCooldown = std::chrono::seconds(60);

  std::size_t replyChunk = 8;  // code points per fragment
  Millis replyInterval = Millis(30);
  std::size_t replyLength = 1200;  // code points at least, built-in assistant

  std::string llmBaseUrl;
  std::string llmModel;
  std::string llmApiKey;  // from CORVO_LLM_API_KEY, never from the command line

  std::int64_t quotaMessages = 0;  // 0: unlimited
  std::int64_t quotaWords = 0;

  std::size_t bodyLimit = 1024 * 1024;
  Millis requestTimeout = std::chrono::seconds(30);
  Millis wsTokenTimeout = std::chrono::seconds(10);
  Millis wsIdleTimeout = std::chrono::seconds(120);
  std::size_t maxConnections = 512;
  std::size_t maxRepliesPerUser = 4;
  std::size_t maxReplies = 64;
};

// "90" (seconds), "1500ms", "30s", "10m", "12h", "7d"; nullopt when malformed or negative.
std::optional<Millis> parseDuration(std::string_view text);

struct ListenAddress {
  std::string host;
  unsigned short port = 0;
};

// "HOST:PORT" or "[IPv6]:PORT"; nullopt when malformed.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace corvo::server
