// The host's persistent key-value stores: named JSON files in the data folder, held in memory
// while the program runs and written on explicit saves and at exit.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/json.hpp"

namespace corvo::host {

// A failed store operation; what() is the text the caller receives.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KeyValueStore {
 public:
  // Called after an entry changes, with (path, key, value); value is null for a removal.
  using ChangeListener = std::function<void(const std::string&, const std::string&, const Json&)>;

  KeyValueStore(std::filesystem::path dataFolder, ChangeListener onChange);

  // Every operation takes the collection lock for its whole run, file access included, and
  // loads the store on its first use. All may block on the disk: call them off the core thread.
  Json get(const std::string& path, const std::string& key);
  void set(const std::string& path, const std::string& key, Json value);
  bool remove(const std::string& path, const std::string& key);
  bool has(const std::string& path, const std::string& key);
  void clear(const std::string& path);
  void reset(const std::string& path);
  std::vector<std::string> keys(const std::string& path);
  std::vector<Json> values(const std::string& path);
  std::vector<std::pair<std::string, Json>> entries(const std::string& path);
  std::size_t length(const std::string& path);
  void save(const std::string& path);
  void load(const std::string& path);

  // Saves every store; a failure is reported on stderr and the rest go on.
  void saveAll();

  // The file of a store, refusing paths that would leave the data folder.
  std::filesystem::path fileOf(const std::string& path) const;

 private:
  using Entries = std::map<std::string, Json>;

  Entries& storeLocked(const std::string& path);
  void saveLocked(const std::string& path, const Entries& entries);
  void loadLocked(const std::string& path, Entries& into);
  void notify(const std::string& path, const std::string& key, const Json& value);

  std::filesystem::path dataFolder_;
  ChangeListener onChange_;
  std::mutex mutex_;
  std::map<std::string, Entries> stores_;
};

}  // namespace corvo::host
