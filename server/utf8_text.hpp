// Code-point aware helpers: nicknames are limited and replies are cut in code points, never in
// the middle of a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvo::server {

bool isValidUtf8(std::string_view text);

// Counts code points of valid UTF-8; every byte that does not start a sequence is skipped.
std::size_t countCodePoints(std::string_view text);

// The first `count` code points of `text` (all of it when shorter).
std::string_view prefixCodePoints(std::string_view text, std::size_t count);

// Cuts `text` into pieces of `size` code points each (the last may be shorter).
std::vector<std::string> splitCodePoints(std::string_view text, std::size_t size);

std::string_view trimSpace(std::string_view text);

}  // namespace corvo::server
