/*
 * Keeps each named store as an in-memory map, loaded from its JSON file on first use and written
 * back by a temp-file-and-rename save. Every public method takes mutex_, calls storeLocked to get
 * or lazily load that store's map, then works on the map. Changes report each affected key to the
 * change listener while the lock is still held. fileOf confines every store path to the data
 * folder for both loading and saving. A file that fails to load on first use gives an empty store,
 * while an explicit load throws and leaves the map as it was.
 */
#include "host/key_value_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/logging.hpp"

namespace corvo::host {

namespace fs = std::filesystem;

namespace {

// Formats as "<what>: <strerror text> (os error <number>)".
std::string systemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// Writes the bytes to a fresh owner-only file next to `target`, flushes it to the disk and
// renames it over `target`, so the old contents survive a crash at any point of a save.
void replaceFileAtomically(const fs::path& target, const std::string& bytes) {
  // For target data/a.json the template is data/.a.json.XXXXXX. mkstemp fills in the Xs and
  // creates the file exclusively, in the same directory so the rename stays within one filesystem.
  std::string tmpl =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw StoreError(systemError("cannot create " + tmpl, errno));
  // errno is read first because close and unlink can overwrite it. The temp file is removed so a
  // failure leaves no stray file.
  auto failWith = [&](const std::string& what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw StoreError(systemError(what, err));
  };
  // Owner-only read and write, set before any content is written.
  if (::fchmod(fd, 0600) != 0) failWith("cannot set the mode of " + tmpl);
  std::size_t done = 0;
  // write may write fewer bytes than asked, so this loops until every byte is written and retries
  // on EINTR.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failWith("cannot write " + tmpl);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  if (::fsync(fd) != 0) failWith("cannot flush " + tmpl);
  // close can report a deferred write error, so its result is checked too.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw StoreError(systemError("cannot close " + tmpl, err));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    throw StoreError(systemError("cannot replace " + target.string(), err));
  }
  // Make the rename itself durable.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  // Failing to open or sync the directory is ignored, since the file has already been replaced.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path dataFolder, ChangeListener onChange)
    : dataFolder_(std::move(dataFolder)), onChange_(std::move(onChange)) {}

// For example, "prefs/ui.json" maps to <dataFolder>/prefs/ui.json, while "", "/x", "../x",
// "a/../b", "dir/" and "." are all refused.
fs::path KeyValueStore::fileOf(const std::string& path) const {
  // The path comes from the page: it may name a file in the data folder or below it, never
  // anything outside.
  if (path.empty()) throw StoreError("invalid store path: empty");
  if (path.find('\0') != std::string::npos) throw StoreError("invalid store path: contains NUL");
  fs::path p(path);
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) {
    throw StoreError("invalid store path \"" + path + "\": must be relative to the data folder");
  }
  // Checking each component refuses ".." anywhere, even in "a/../b", which would have stayed
  // inside the folder.
  for (const auto& part : p) {
    if (part == "..") {
      throw StoreError("invalid store path \"" + path + "\": must stay inside the data folder");
    }
  }
  if (!p.has_filename() || p.filename() == ".") {
    throw StoreError("invalid store path \"" + path + "\": names no file");
  }
  return dataFolder_ / p;
}

// Merges the file's top-level keys into `into` rather than replacing it. An empty file, bad JSON
// or a non-object top level is an error.
void KeyValueStore::loadLocked(const std::string& path, Entries& into) {
  fs::path file = fileOf(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw StoreError(systemError("cannot open " + file.string(), errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw StoreError(systemError("cannot read " + file.string(), errno));
  Json parsed;
  try {
    parsed = Json::parse(text.str());
  } catch (const Json::exception& e) {
    throw StoreError(std::string("Failed to deserialize store. ") + e.what());
  }
  if (!parsed.is_object()) {
    throw StoreError(std::string("Failed to deserialize store. expected an object, found ") +
                     parsed.type_name());
  }
  for (auto& [k, v] : parsed.items()) into.insert_or_assign(k, v);
}

KeyValueStore::Entries& KeyValueStore::storeLocked(const std::string& path) {
  auto it = stores_.find(path);
  if (it != stores_.end()) return it->second;
  // A bad path throws here, outside the try, so nothing is cached for it. A valid path whose file
  // is missing or corrupt is cached as empty and is not retried on later calls.
  fs::path file = fileOf(path);  // refuse a bad path before it enters the collection
  Entries entries;
  try {
    loadLocked(path, entries);
  } catch (const std::exception& e) {
    // Drops any keys merged before the failure.
    entries.clear();
    hostLog().warn("Failed to load store {} from disk: {}. Falling back to default values.", path,
                   e.what());
  }
  return stores_.emplace(path, std::move(entries)).first->second;
}

void KeyValueStore::notify(const std::string& path, const std::string& key, const Json& value) {
  if (onChange_) onChange_(path, key, value);
}

Json KeyValueStore::get(const std::string& path, const std::string& key) {
  std::scoped_lock lock(mutex_);
  auto& s = storeLocked(path);
  auto it = s.find(key);
  // A missing key reads as null, the same as a key stored with a null value.
  return it == s.end() ? Json() : it->second;
}

void KeyValueStore::set(const std::string& path, const std::string& key, Json value) {
  std::scoped_lock lock(mutex_);
  auto& s = storeLocked(path);
  s.insert_or_assign(key, value);
  // The listener runs with mutex_ held, so it must not call back into this store; the
  // non-recursive mutex would deadlock.
  notify(path, key, value);
}

bool KeyValueStore::remove(const std::string& path, const std::string& key) {
  std::scoped_lock lock(mutex_);
  auto& s = storeLocked(path);
  // Removing an absent key reports nothing.
  if (s.erase(key) == 0) return false;
  notify(path, key, nullptr);
  return true;
}

bool KeyValueStore::has(const std::string& path, const std::string& key) {
  std::scoped_lock lock(mutex_);
  return storeLocked(path).contains(key);
}

void KeyValueStore::clear(const std::string& path) {
  std::scoped_lock lock(mutex_);
  auto& s = storeLocked(path);
  Entries removed;
  // The store is emptied first, then each former key is reported with null.
  removed.swap(s);
  for (const auto& [k, v] : removed) notify(path, k, nullptr);
}

void KeyValueStore::reset(const std::string& path) {
  // A store has no default entries, so resetting it is clearing it.
  clear(path);
}

std::vector<std::string> KeyValueStore::keys(const std::string& path) {
  std::scoped_lock lock(mutex_);
  std::vector<std::string> out;
  // Keys come out in sorted order, as std::map keeps them; values and entries follow the same
  // order.
  for (const auto& [k, v] : storeLocked(path)) out.push_back(k);
  return out;
}

std::vector<Json> KeyValueStore::values(const std::string& path) {
  std::scoped_lock lock(mutex_);
  std::vector<Json> out;
  for (const auto& [k, v] : storeLocked(path)) out.push_back(v);
  return out;
}

std::vector<std::pair<std::string, Json>> KeyValueStore::entries(const std::string& path) {
  std::scoped_lock lock(mutex_);
  const auto& s = storeLocked(path);
  return {s.begin(), s.end()};
}

std::size_t KeyValueStore::length(const std::string& path) {
  std::scoped_lock lock(mutex_);
  return storeLocked(path).size();
}

void KeyValueStore::load(const std::string& path) {
  std::scoped_lock lock(mutex_);
  auto& s = storeLocked(path);
  // Loads into a copy, so a failure throws from loadLocked before the swap and leaves the store
  // unchanged. The file's keys are merged over the current ones, so keys the file lacks are kept.
  Entries fresh = s;
  loadLocked(path, fresh);  // an explicit load reports its failure and changes nothing
  s.swap(fresh);
}

// Serializes before any file step, so a dump failure such as invalid UTF-8 leaves the file
// untouched.
void KeyValueStore::saveLocked(const std::string& path, const Entries& entries) {
  fs::path file = fileOf(path);
  std::string bytes;
  try {
    Json obj = Json::object();
    for (const auto& [k, v] : entries) obj[k] = v;
    bytes = obj.dump();
  } catch (const Json::exception& e) {
    throw StoreError(std::string("Failed to serialize store. ") + e.what());
  }
  std::error_code ec;
  // An existing folder is not an error, so ec is only set on a real failure.
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw StoreError("cannot create " + file.parent_path().string() + ": " + ec.message());
  replaceFileAtomically(file, bytes);
}

void KeyValueStore::save(const std::string& path) {
  std::scoped_lock lock(mutex_);
  // Saving a store not used before first loads it. An unread file is therefore rewritten with its
  // own contents, or with {} if it failed to load.
  saveLocked(path, storeLocked(path));
}

void KeyValueStore::saveAll() {
  std::scoped_lock lock(mutex_);
  // Only stores used during this run are in stores_, so only their files are written.
  for (const auto& [path, entries] : stores_) {
    try {
      saveLocked(path, entries);
    } catch (const std::exception& e) {
      std::cerr << "failed to save store " << path << " with error " << e.what() << '\n';
    }
  }
}

}  // namespace corvo::host
