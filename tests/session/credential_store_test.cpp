/*
 * Checks how CredentialStore splits its data. The token is kept under "Admin-Token" in .user.dat
 * through KeyValueStore. The remembered email and password go to SecretServiceStorage as JSON
 * text. An older plain "UserCert" entry in the file is read and then removed. restart() builds a
 * new KeyValueStore from the file on disk, and every CredentialStore made in a test shares the
 * same vault and the runtime's workers; coroutines are driven to completion with runSync.
 */
#include "session/credential_store.hpp"

#include <gtest/gtest.h>

#include "host/core_runtime.hpp"
#include "session/secret_service_storage.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace corvo::session {
namespace {

using corvo::testing::readAll;
using corvo::testing::runSync;
using corvo::testing::writeAll;

class CredentialStoreTest : public ::testing::Test {
 protected:
  // The vault entry persists from one test to the next, so it is removed here. Where no secret
  // service exists, removal throws ProtectedStorageError, which is ignored so that the last test
  // can run.
  void SetUp() override {
    // Each test starts with nothing remembered.
    try {
      vault.remove();
    } catch (const ProtectedStorageError&) {
    }
  }

  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return runSync(runtime.core(), std::move(work));
  }

  // A process that starts from the file on disk, as after a restart.
  std::unique_ptr<host::KeyValueStore> restart() {
    return std::make_unique<host::KeyValueStore>(dir.path(), nullptr);
  }

  corvo::testing::TempDir dir;
  std::filesystem::path file = dir.path() / ".user.dat";
  host::CoreRuntime runtime;
  SecretServiceStorage vault;
  std::unique_ptr<host::KeyValueStore> kv = restart();
  // Declared after dir, file, runtime, vault and kv, because creds holds references to them and
  // must be built after them.
  CredentialStore creds{*kv, vault, runtime.workers()};
};

TEST_F(CredentialStoreTest, TokenIsSavedToTheFileAndSurvivesARestartUntilRemoved) {
  EXPECT_EQ(run(creds.getToken()), std::nullopt);
  run(creds.setToken("tok-1"));
  // The exact file text shows that only the token key is written.
  EXPECT_EQ(readAll(file), R"({"Admin-Token":"tok-1"})");

  auto kv2 = restart();
  CredentialStore after(*kv2, vault, runtime.workers());
  EXPECT_EQ(run(after.getToken()), "tok-1");
  // The removal reaches the file, because the next store is read fresh from disk.
  run(after.removeToken());

  auto kv3 = restart();
  CredentialStore later(*kv3, vault, runtime.workers());
  EXPECT_EQ(run(later.getToken()), std::nullopt);
}

TEST_F(CredentialStoreTest, RememberedLoginLivesInTheSecretServiceNeverInTheFile) {
  // The non-ASCII email and the password with a quote and a space check that the JSON in the vault
  // is escaped correctly.
  const UserCert cert{"张三@example.com", "pa\"ss word"};
  run(creds.saveUserCert(cert));
  EXPECT_EQ(run(creds.getUserCert()), cert);
  EXPECT_EQ(vault.read(), R"({"email":"张三@example.com","password":"pa\"ss word"})");
  EXPECT_FALSE(std::filesystem::exists(file));  // nothing written in the clear

  run(creds.removeUserCert());
  EXPECT_EQ(run(creds.getUserCert()), std::nullopt);
  EXPECT_EQ(vault.read(), std::nullopt);
}

TEST_F(CredentialStoreTest, AnOlderPlainEntryIsReadThenDeletedByTheNextSave) {
  // The old plain format keeps UserCert as a JSON object inside a string value.
  writeAll(file,
           R"({"Admin-Token":"t","UserCert":"{\"email\":\"old@x.cn\",\"password\":\"pw\"}"})");
  auto old = restart();
  CredentialStore creds2(*old, vault, runtime.workers());
  EXPECT_EQ(run(creds2.getUserCert()), (UserCert{"old@x.cn", "pw"}));

  run(creds2.saveUserCert({"new@x.cn", "pw2"}));
  // Saving to the vault rewrites the file without UserCert and leaves the token untouched.
  EXPECT_EQ(readAll(file), R"({"Admin-Token":"t"})");
  EXPECT_EQ(run(creds2.getUserCert()), (UserCert{"new@x.cn", "pw2"}));
}

TEST_F(CredentialStoreTest, UnreadableRememberedValuesAreForgotten) {
  // Text that is not JSON reads as no login and also clears the vault entry.
  vault.write("{not json");
  EXPECT_EQ(run(creds.getUserCert()), std::nullopt);
  EXPECT_EQ(vault.read(), std::nullopt);

  // "[1,2]" parses as JSON but is not an email/password object, so it is dropped from the file as
  // well.
  writeAll(file, R"({"UserCert":"[1,2]","Admin-Token":"t"})");
  auto old = restart();
  CredentialStore creds2(*old, vault, runtime.workers());
  EXPECT_EQ(run(creds2.getUserCert()), std::nullopt);
  EXPECT_EQ(readAll(file), R"({"Admin-Token":"t"})");
}

// These expectations hold only where no secret service is reachable: reads and saves both throw,
// and nothing falls back to the file.
TEST_F(CredentialStoreTest, WithoutSecretServiceNothingIsRememberedAndPlainEntriesStillRead) {
  EXPECT_THROW(vault.read(), ProtectedStorageError);
  EXPECT_THROW(run(creds.saveUserCert({"a@b.c", "secret"})), ProtectedStorageError);
  EXPECT_FALSE(std::filesystem::exists(file));

  writeAll(file, R"({"UserCert":"{\"email\":\"a@b.c\",\"password\":\"pw\"}"})");
  auto old = restart();
  CredentialStore creds2(*old, vault, runtime.workers());
  EXPECT_EQ(run(creds2.getUserCert()), (UserCert{"a@b.c", "pw"}));
  run(creds2.removeUserCert());
  // Removing the last plain entry leaves an empty object in the file rather than deleting it.
  EXPECT_EQ(readAll(file), "{}");
}

}  // namespace
}  // namespace corvo::session
