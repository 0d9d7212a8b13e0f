/*
 * Writes a file by filling a sibling "path.tmp" and renaming it over the target, and reads a whole
 * file into memory under a size ceiling. Failing system calls are reported as std::system_error
 * carrying errno.
 */
#include "atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace corvo::server {
namespace {

[[noreturn]] void failErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  // O_TRUNC clears a .tmp left by an earlier attempt; the 0600 mode takes effect when the file is
  // newly created.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failErrno("cannot create " + tmp.string());
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop advances by what it returned and retries
  // on EINTR.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the write error is saved and restored before it is reported.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      failErrno("cannot write " + tmp.string());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) failErrno("cannot flush " + tmp.string());
  if (::rename(tmp.c_str(), path.c_str()) != 0) failErrno("cannot rename to " + path.string());
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  // A missing or non-regular file gives nullopt, but an oversized one throws, so callers can tell
  // "absent" from "refused".
  if (size > maxBytes) throw std::runtime_error(path.string() + " is too large to serve");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // Trimmed to what was actually read, in case the file shrank after its size was taken.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

}  // namespace corvo::server
