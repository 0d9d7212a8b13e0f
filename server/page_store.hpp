// Pages the client shows (welcome, about) live as DATA/pages/KEY.html so that whoever runs the
// service edits them without a rebuild.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvo::server {

class PageStore {
 public:
  // Creates the folder with the two default pages when it does not exist yet; a folder that
  // exists is taken as its owner left it.
  explicit PageStore(std::filesystem::path dir);

  // The page with every "{{base_url}}" replaced by `baseUrl`, or nullopt for an unknown or
  // malformed key.
  std::optional<std::string> load(std::string_view key, std::string_view baseUrl) const;

  static bool isValidKey(std::string_view key);

 private:
  std::filesystem::path dir_;
};

}  // namespace corvo::server
