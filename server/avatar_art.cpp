/*
 * Draws deterministic SVG grid pictures from a 64-bit FNV-1a hash of a seed string, plus a fixed
 * logo. It also writes these into a folder only where a file of that name is absent.
 */
#include "avatar_art.hpp"

#include <spdlog/fmt/fmt.h>

#include <array>
#include <cstdint>

#include "atomic_file.hpp"

namespace corvo::server {
namespace {

std::uint64_t fnv1a(std::string_view text) {
  // Each byte is XORed into the hash, which is then multiplied by the 64-bit FNV prime.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

constexpr std::array<std::string_view, 5> kRolePictures = {
    "writer.svg", "translator.svg", "programmer.svg", "traveller.svg", "default.svg"};

}  // namespace

std::string avatarSvg(std::string_view seed) {
  const std::uint64_t hash = fnv1a(seed);
  // The hash modulo 360 picks the hue (0 to 359), while bits 8 to 22 pick the cells, one bit per
  // row and column of the left three columns.
  const unsigned hue = static_cast<unsigned>(hash % 360);
  std::string cells;
  // A 5x5 grid mirrored around its middle column: 15 bits decide the picture.
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Bit index is 8 + row*3 + col, so row 4, column 2 reads bit 22.
      if (((hash >> (8 + row * 3 + col)) & 1U) == 0) continue;
      // Columns 0 and 1 are drawn at x and at its mirror 4 - x. Each cell sits at 10 + 16*index,
      // so the grid spans 10 to 90 of the 100-unit square.
      for (const int x : {col, 4 - col}) {
        if (col == 2 && x != col) continue;
        cells += fmt::format(R"svg(<rect x="{}" y="{}" width="16" height="16"/>)svg", 10 + x * 16,
                             10 + row * 16);
      }
    }
  }
  return fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)svg"
      R"svg(<rect width="100" height="100" rx="12" fill="hsl({}, 45%, 92%)"/>)svg"
      R"svg(<g fill="hsl({}, 55%, 45%)">{}</g></svg>)svg"
      "\n",
      hue, hue, cells);
}

std::string logoSvg() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">)svg"
         R"svg(<rect width="160" height="160" rx="32" fill="#2f5bea"/>)svg"
         R"svg(<path d="M40 96c0-26 18-48 44-48 14 0 26 6 34 16l-14 10c-5-6-12-10-20-10-16 0-26 14-26 32s10 32 26 32c8 0 15-4 20-10l14 10c-8 10-20 16-34 16-26 0-44-22-44-48z" fill="#fff" transform="translate(0 -16)"/>)svg"
         R"svg(<circle cx="112" cy="60" r="8" fill="#ffd43b"/></svg>)svg"
         "\n";
}

void writeMissingPictures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const std::string_view name : kRolePictures) {
    const auto path = dir / name;
    // Existing files are kept, so a replaced picture survives restarts; each role picture uses its
    // own file name as the seed.
    if (!std::filesystem::exists(path)) writeFileAtomically(path, avatarSvg(name));
  }
  if (!std::filesystem::exists(dir / "logo.svg")) writeFileAtomically(dir / "logo.svg", logoSvg());
}

}  // namespace corvo::server
