#include "host/update_platform.hpp"

#if !defined(_WIN32)
#include <sys/utsname.h>
#endif

#include <array>
#include <utility>

namespace corvo::host {

namespace {

// The architecture of the code, not of the kernel: a 32-bit build on a 64-bit kernel needs
// the 32-bit package. The running machine is asked only for architectures not listed here.
std::string buildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__) || defined(_M_ARM)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  struct utsname name {};
  if (::uname(&name) == 0) return name.machine;
  return "unknown";
#endif
}

std::string buildTarget() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

}  // namespace

UpdatePlatform buildPlatform() { return {buildTarget(), buildArch()}; }

std::string expandUpdateAddress(std::string_view address, std::string_view currentVersion,
                                const UpdatePlatform& platform) {
  const std::array<std::pair<std::string_view, std::string_view>, 3> placeholders{{
      {"{{current_version}}", currentVersion},
      {"{{target}}", platform.target},
      {"{{arch}}", platform.arch},
  }};
  std::string out;
  out.reserve(address.size());
  std::size_t pos = 0;
  // One left-to-right pass: a replacement that happens to contain a placeholder is not
  // expanded again.
  while (pos < address.size()) {
    bool replaced = false;
    for (const auto& [name, value] : placeholders) {
      if (address.substr(pos, name.size()) == name) {
        out += value;
        pos += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += address[pos++];
  }
  return out;
}

}  // namespace corvo::host
