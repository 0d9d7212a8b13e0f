// Files the service writes (mails, default pages, pictures) appear whole or not at all, and
// are readable by their owner only: a mail holds a live verification code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvo::server {

// Writes a temporary file beside `path`, flushes it and renames it over `path`.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content);

// The whole file, or nullopt when it does not exist. Files above `maxBytes` are refused with
// std::runtime_error, so a stray huge file cannot exhaust memory.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace corvo::server
