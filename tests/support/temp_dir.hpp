// A fresh folder under the system temporary folder, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvo::testing {

// Each instance makes its own folder, and the destructor removes that folder and everything under
// it, so copying is deleted to keep two objects from removing the same folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with owner-only access,
    // so the string is passed as writable data and its changed text becomes path_.
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvo-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Owner permissions are added first so remove_all can descend into folders whose permissions
    // were narrowed; both calls take an error_code, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // Missing parent folders are created first, and trunc replaces any earlier content of the file.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace corvo::testing
