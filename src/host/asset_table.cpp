/*
 * Serves the interface's files, either from Brotli-compressed assets built into the program or
 * from a folder on disk, mapping a URL path to its path, MIME type and bytes. lookup tries the
 * exact path, then the path plus ".html", then "/index.html", so unknown routes fall back to the
 * entry page. The folder form refuses any path with a "..", "." or empty segment.
 */
#include "host/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace corvo::host {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Linear scan with exact comparison; the first matching entry wins.
const PackedAsset* AssetTable::find(std::string_view path) const {
  for (const auto& e : entries_) {
    if (path == e.path) return &e;
  }
  return nullptr;
}

// The output is sized from the recorded original size; a decoder error or a result of another
// length counts as corruption and throws.
std::string AssetTable::decompress(const PackedAsset& asset) {
  std::string out(asset.originalSize, '\0');
  std::size_t outSize = out.size();
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &outSize,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != asset.originalSize) {
    throw std::runtime_error(std::string("embedded asset ") + asset.path + " is corrupt");
  }
  return out;
}

AssetTable AssetTable::fromDirectory(std::filesystem::path root) {
  // An empty embedded table; root_ being set is what switches lookup to the folder.
  AssetTable table({});
  table.root_ = std::filesystem::weakly_canonical(root);
  return table;
}

std::optional<ServedAsset> AssetTable::readFromDirectory(const std::string& path) const {
  // A request path never leaves the folder: any ".." or empty segment is not found.
  std::filesystem::path relative = std::filesystem::path(path).relative_path();
  for (const auto& part : relative) {
    // A trailing slash yields an empty last element, so "/dir/" is refused too.
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
  }
  const std::filesystem::path file = *root_ / relative;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  // A read failure after opening yields not-found instead of a partial body.
  if (!in) return std::nullopt;
  return ServedAsset{path, mimeTypeFor(path), body.str()};
}

std::optional<ServedAsset> AssetTable::lookup(std::string_view urlPath) const {
  // An empty path means the root, and a missing leading slash is added, so "app" and "/app" look
  // up alike.
  std::string path(urlPath.empty() ? "/" : urlPath);
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (root_) {
    // For the root the exact lookup is skipped.
    auto hit = path == "/" ? std::nullopt : readFromDirectory(path);
    if (!hit) hit = readFromDirectory(path + ".html");
    if (!hit) hit = readFromDirectory("/index.html");
    return hit;
  }
  const PackedAsset* hit = path == "/" ? nullptr : find(path);
  if (hit == nullptr && path != "/") {
    std::string withHtml = path + ".html";
    hit = find(withHtml);
    if (hit != nullptr) std::cerr << "asset " << path << " not found, serving " << withHtml << '\n';
  }
  if (hit == nullptr) hit = find("/index.html");
  if (hit == nullptr) return std::nullopt;
  // Decompressed again on every request; nothing is cached.
  return ServedAsset{hit->path, hit->mime, decompress(*hit)};
}

// Matched by suffix in table order, case-sensitively; an unknown extension gets
// application/octet-stream.
std::string mimeTypeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (endsWith(name, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace corvo::host
