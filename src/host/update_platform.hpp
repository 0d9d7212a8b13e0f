// The platform values an update manifest is keyed by ("linux-x86_64", "windows-x86_64", ...)
// and the expansion of the placeholders a manifest address may carry.
#pragma once

#include <string>
#include <string_view>

namespace corvo::host {

struct UpdatePlatform {
  std::string target;  // operating system: "linux", "windows"
  std::string arch;    // machine architecture: "x86_64", "aarch64", ...

  // The manifest's key for this platform, the two joined by "-".
  std::string key() const { return target + "-" + arch; }
};

// The platform this binary was built for.
UpdatePlatform buildPlatform();

// Replaces every "{{current_version}}", "{{target}}" and "{{arch}}" in `address`.
std::string expandUpdateAddress(std::string_view address, std::string_view currentVersion,
                                const UpdatePlatform& platform);

}  // namespace corvo::host
