/*
 * Tests KeyValueStore, which keeps one JSON object per file under a data folder that may not exist
 * yet. get, set, remove and clear work in memory and report each change to a callback, while save
 * writes the file and load merges it back into memory. The fixture builds every store with a
 * callback that appends to `changes`, so tests can check the event stream. Several tests fork
 * child processes that build their own store over the same file, and the parent then reads the
 * file to see what reached disk.
 */
#include "host/key_value_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvo::host {
namespace {

using corvo::testing::readAll;
using corvo::testing::TempDir;
using corvo::testing::writeAll;

// One recorded change event: the store path, the key and the new value, which the tests expect to
// be null for a removal or a clear.
struct Change {
  std::string path, key;
  Json value;
};

class KeyValueStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The data folder does not exist yet, as on a fresh account.
  std::filesystem::path folder = dir.path() / "share" / "com.corvolab.corvo-chat";
  // The file every test reads back; its store path is the ".user.dat" passed as the first argument
  // to each store call.
  std::filesystem::path file = folder / ".user.dat";
  // Appended to by the makeStore callback, in the order the store reports changes.
  std::vector<Change> changes;

  // Each call builds a fresh store over the same folder, so a second store in one test stands for
  // a new process reading what the first one saved.
  KeyValueStore makeStore() {
    return KeyValueStore(folder, [this](const std::string& p, const std::string& k, const Json& v) {
      changes.push_back({p, k, v});
    });
  }
};

// Reading or measuring a missing file must not create any folder; only the first save creates the
// whole folder chain and writes an empty object.
TEST_F(KeyValueStoreTest, FreshAccountReadsNullWritesNothingUntilTheFirstSave) {
  auto store = makeStore();
  EXPECT_TRUE(store.get(".user.dat", "Admin-Token").is_null());
  EXPECT_EQ(store.length(".user.dat"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "share"));

  store.save(".user.dat");
  EXPECT_EQ(readAll(file), "{}");
}

TEST_F(KeyValueStoreTest, UnreadableFilesStartEmptyAndAreOverwrittenByTheNextSave) {
  // An array, truncated JSON, an empty file, a bare string and null all read as empty. Each round
  // starts a new store over the bad file, and the save replaces the whole file rather than merging
  // into it.
  for (const std::string bad : {"[1,2]", "{\"Admin-Token\":\"ab", "", "\"text\"", "null"}) {
    SCOPED_TRACE(bad);
    writeAll(file, bad);
    auto store = makeStore();
    EXPECT_TRUE(store.get(".user.dat", "Admin-Token").is_null());
    store.set(".user.dat", "Admin-Token", "t1");
    store.save(".user.dat");
    EXPECT_EQ(readAll(file), R"({"Admin-Token":"t1"})");
  }
}

TEST_F(KeyValueStoreTest, SavedValuesComeBackInTheNextProcessExactly) {
  const std::string jsonText = R"({"email":"a@b.c","password":"p\"w"})";
  {
    auto store = makeStore();
    store.set(".user.dat", "Admin-Token", "令牌-123");
    store.set(".user.dat", "UserCert", jsonText);
    store.save(".user.dat");
  }
  // Compact, raw UTF-8, and JSON text kept as an escaped string rather than nested.
  EXPECT_EQ(readAll(file),
            "{\"Admin-Token\":\"令牌-123\",\"UserCert\":"
            "\"{\\\"email\\\":\\\"a@b.c\\\",\\\"password\\\":\\\"p\\\\\\\"w\\\"}\"}");
  auto again = makeStore();
  EXPECT_EQ(again.get(".user.dat", "Admin-Token"), "令牌-123");
  EXPECT_EQ(again.get(".user.dat", "UserCert"), jsonText);
  // The value must come back as the original string, not as a parsed object.
  EXPECT_TRUE(again.get(".user.dat", "UserCert").is_string());
}

TEST_F(KeyValueStoreTest, SavedFileIsOwnerOnly) {
  auto store = makeStore();
  store.set(".user.dat", "Admin-Token", "secret");
  store.save(".user.dat");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

// Events arrive in call order. Removing a missing key returns false and reports nothing, a
// successful remove reports null, and clear reports null for each key still present, here b and
// then c.
TEST_F(KeyValueStoreTest, ChangeEventsFollowEveryChangeButNotAMissingDelete) {
  auto store = makeStore();
  store.set(".user.dat", "a", 1);
  store.set(".user.dat", "a", 1);  // unchanged value still reported
  EXPECT_FALSE(store.remove(".user.dat", "missing"));
  EXPECT_TRUE(store.remove(".user.dat", "a"));
  store.set(".user.dat", "b", "x");
  store.set(".user.dat", "c", Json::array({1}));
  store.clear(".user.dat");

  std::vector<std::tuple<std::string, Json>> seen;
  for (const auto& c : changes) {
    EXPECT_EQ(c.path, ".user.dat");
    seen.emplace_back(c.key, c.value);
  }
  std::vector<std::tuple<std::string, Json>> want = {
      {"a", 1},       {"a", 1},      {"a", nullptr}, {"b", "x"}, {"c", Json::array({1})},
      {"b", nullptr}, {"c", nullptr}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(store.length(".user.dat"), 0u);
}

TEST_F(KeyValueStoreTest, ListingOperations) {
  auto store = makeStore();
  store.set(".user.dat", "k1", "v1");
  store.set(".user.dat", "k2", Json::object({{"n", 2}}));
  EXPECT_TRUE(store.has(".user.dat", "k1"));
  EXPECT_FALSE(store.has(".user.dat", "K1"));  // keys are case-sensitive
  // keys and values come back in matching order, here k1 and then k2.
  EXPECT_EQ(store.keys(".user.dat"), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(store.values(".user.dat"), (std::vector<Json>{"v1", {{"n", 2}}}));
  EXPECT_EQ(store.entries(".user.dat").size(), 2u);
  // After reset the file has no entries in memory; this test checks only the length.
  store.reset(".user.dat");
  EXPECT_EQ(store.length(".user.dat"), 0u);
}

// An explicit load lays the file over memory: keys only in memory stay, keys in both take the disk
// value, and disk-only keys are added. A missing file or a non-object file throws StoreError,
// although a first read of an unreadable file just reads as empty.
TEST_F(KeyValueStoreTest, ExplicitLoadMergesTheFileOverMemoryAndReportsFailures) {
  auto store = makeStore();
  store.set(".user.dat", "mine", "m");
  store.set(".user.dat", "shared", "memory");
  EXPECT_THROW(store.load(".user.dat"), StoreError);  // no file yet: an I/O error

  writeAll(file, R"({"shared":"disk","other":true})");
  store.load(".user.dat");
  EXPECT_EQ(store.get(".user.dat", "mine"), "m");
  EXPECT_EQ(store.get(".user.dat", "shared"), "disk");
  EXPECT_EQ(store.get(".user.dat", "other"), true);

  writeAll(file, "[1,2]");
  try {
    store.load(".user.dat");
    FAIL() << "a non-object file must fail an explicit load";
  } catch (const StoreError& e) {
    // rfind from position 0 checks that the message starts with this prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to deserialize store. ", 0), 0u) << e.what();
  }
  EXPECT_EQ(store.get(".user.dat", "shared"), "disk");  // a failed load changes nothing
}

TEST_F(KeyValueStoreTest, PathsThatLeaveTheDataFolderAreRefused) {
  auto store = makeStore();
  const std::vector<std::string> badPaths = {
      "../escape.dat", "/tmp/abs.dat", "a/../../b.dat", "", "sub/..", ".", std::string("a\0b", 3)};
  for (const auto& bad : badPaths) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(store.get(bad, "k"), StoreError);
    EXPECT_THROW(store.save(bad), StoreError);
  }
  // The refused save of ../escape.dat must have written nothing beside the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.dat"));
  // A sub-folder inside the data folder is fine.
  store.set("sub/inner.dat", "k", 1);
  store.save("sub/inner.dat");
  EXPECT_EQ(readAll(folder / "sub" / "inner.dat"), R"({"k":1})");
}

TEST_F(KeyValueStoreTest, SaveFailureKeepsMemoryAndExitSaveReportsOnStderr) {
  std::filesystem::create_directories(folder.parent_path());
  // A plain file takes the data folder's name, so creating the folder, and with it every save,
  // fails.
  writeAll(folder, "not a folder");  // the data folder cannot be created
  auto store = makeStore();
  store.set(".user.dat", "Admin-Token", "t");
  EXPECT_THROW(store.save(".user.dat"), StoreError);
  EXPECT_EQ(store.get(".user.dat", "Admin-Token"), "t");

  ::testing::internal::CaptureStderr();
  // The exit-time save does not throw here; it writes a line naming the failed file to stderr,
  // which the test captures.
  store.saveAll();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("failed to save store .user.dat"), std::string::npos) << err;
}

TEST_F(KeyValueStoreTest, InvalidUtf8CannotBeSerialisedAndSaysSo) {
  auto store = makeStore();
  // The bytes 0xFF and 0xFE never occur in UTF-8, so saving must throw StoreError with the
  // serialize prefix.
  store.set(".user.dat", "k", std::string("\xff\xfe"));
  try {
    store.save(".user.dat");
    FAIL() << "invalid UTF-8 must not be written";
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to serialize store. ", 0), 0u) << e.what();
  }
}

TEST_F(KeyValueStoreTest, ExitSaveWritesUnsavedChangesButAKilledProcessLosesThem) {
  // The child sets a value without calling save. On the normal path it calls saveAll. On the other
  // path it kills itself with SIGKILL, so nothing runs after the set. _exit skips exit handlers
  // either way.
  auto runChild = [&](bool exitNormally) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = makeStore();
      store.set(".user.dat", "Admin-Token", exitNormally ? "kept" : "lost");
      if (exitNormally)
        store.saveAll();
      else
        ::kill(::getpid(), SIGKILL);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  runChild(true);
  EXPECT_EQ(readAll(file), R"({"Admin-Token":"kept"})");
  runChild(false);
  // The killed child's value never reached disk, so the file still holds the first child's value.
  EXPECT_EQ(readAll(file), R"({"Admin-Token":"kept"})");
}

// Each round starts a child that saves in a tight loop and kills it after a delay that grows by 13
// ms per round (20 ms, 33 ms up to 85 ms). The file must still parse as an object whose value has
// its full length: one digit plus 256 KiB.
TEST_F(KeyValueStoreTest, AKillDuringASaveLoopLeavesTheOldOrTheNewFile) {
  // Values large enough that a write is in progress at most moments.
  const std::string big(256 * 1024, 'x');
  {
    auto store = makeStore();
    store.set(".user.dat", "v", "0" + big);
    // Seeds the file so that even a kill before the child's first save leaves a valid file.
    store.save(".user.dat");
  }
  for (int round = 0; round < 6; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = makeStore();
      // The loop never ends on its own; only the parent's SIGKILL stops it.
      for (int i = 1;; ++i) {
        store.set(".user.dat", "v", std::to_string(i % 10) + big);
        store.save(".user.dat");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Json j = Json::parse(readAll(file), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "round " << round;
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j.at("v").get<std::string>().size(), big.size() + 1);
  }
}

// Four threads each set 50 distinct keys, read each one back at once and save on every tenth step.
// At the end the file holds all 200 keys and exactly 200 change events were reported, one per set.
TEST_F(KeyValueStoreTest, ConcurrentOperationsFromManyThreadsStayConsistent) {
  auto store = makeStore();
  constexpr int kThreads = 4, kPerThread = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
        store.set(".user.dat", key, i);
        if (store.get(".user.dat", key) != i) ++failures;
        if (i % 10 == 0) store.save(".user.dat");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  store.save(".user.dat");
  Json onDisk = Json::parse(readAll(file));
  EXPECT_EQ(onDisk.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(changes.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace corvo::host
