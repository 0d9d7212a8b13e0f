// The user-interface files compiled into the program: URL path -> compressed content and
// MIME type, with the fallback rules the web view's requests are answered by.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvo::host {

struct PackedAsset {
  const char* path;  // URL path, starting with "/"
  const char* mime;
  const unsigned char* data;  // brotli-compressed content
  std::size_t size;
  std::size_t originalSize;
};

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string mime;
  std::string body;  // decompressed
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const PackedAsset> entries) : entries_(entries) {}

  // The program's own embedded table.
  static AssetTable embedded();

  // Serves the files of a built UI folder instead, read on every request, so a rebuilt UI
  // shows without rebuilding the program (development only: CORVO_ASSET_DIR).
  static AssetTable fromDirectory(std::filesystem::path root);

  // The path itself, else the path + ".html" (noted on stderr), else "/index.html", else none.
  // `urlPath` is the path part of a request, without query or fragment.
  std::optional<ServedAsset> lookup(std::string_view urlPath) const;

  const PackedAsset* find(std::string_view path) const;
  static std::string decompress(const PackedAsset& asset);

 private:
  std::optional<ServedAsset> readFromDirectory(const std::string& path) const;

  std::span<const PackedAsset> entries_;
  std::optional<std::filesystem::path> root_;
};

// MIME type by file name, used when the table is built.
std::string mimeTypeFor(std::string_view fileName);

}  // namespace corvo::host
