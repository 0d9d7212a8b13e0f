// Restoring, renewing and ending a session against the real service, its session lifetime and
// the real Secret Service: what a user sees after a restart.
#include "client_harness.hpp"

namespace corvo::app {
namespace {

using testing::Client;
using testing::ClientStoresTest;

// The fixture starts its own service, so each test picks the service options it needs before the
// first client starts.
class SessionFlowTest : public ClientStoresTest {
 protected:
  static constexpr const char* kEmail = "flow@example.com";
  static constexpr const char* kPassword = "flow-pw";

  // A signed-in account whose session lasts two seconds; `remember` is what the client
  // keeps for renewing it ("" keeps nothing).
  std::string signInWithShortSession(const std::string& remember) {
    // A two-second lifetime lets a test sleep 2.5 seconds and then start a client whose stored
    // token has already expired.
    startService({"--session-ttl", "2s"});
    auto c = startClient();
    registerAccount(*c, kEmail, kPassword);
    // An empty remember skips saving, so no certificate exists to renew with; the keep-the-token
    // test relies on this.
    if (!remember.empty()) {
      c->session().saveUserCertificate(kEmail, remember);
      // The test polls until the saved password can be read back from the credential store,
      // because the later renewal depends on it.
      EXPECT_TRUE(eventually([&] { return rememberedPassword(*c) == remember; }));
    }
    // The token is returned so a test can check that renewal produced a different one.
    return c->onCore([&] { return c->session().token().get<std::string>(); });
  }

  static std::string rememberedPassword(Client& c) {
    // A missing certificate reads as an empty password, which the forgetting tests wait for.
    auto cert = c.run(c.credentials().getUserCert());
    return cert ? cert->password : std::string();
  }
  // Reads the persisted token from the store file, independent of the session's in-memory copy.
  static Json storedToken(Client& c) { return c.store().get(".user.dat", "Admin-Token"); }
};

TEST_F(SessionFlowTest, AnExpiredSessionIsRenewedWithTheRememberedLogin) {
  const std::string oldToken = signInWithShortSession(kPassword);
  // Sleeping past the two-second lifetime makes the stored token invalid when the next client
  // starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto c = startClient();
  EXPECT_TRUE(c->run(c->session().init()));
  const Json token = c->onCore([&] { return c->session().token(); });
  ASSERT_TRUE(token.is_string());
  // A different token shows that init logged in again with the remembered password instead of
  // keeping the old one, and that it also persisted the new one.
  EXPECT_NE(token.get<std::string>(), oldToken);
  EXPECT_EQ(storedToken(*c), token);
  EXPECT_EQ(c->onCore([&] { return c->session().userInfo().value("email", ""); }), kEmail);
  // The new token starts another check of its own; it ends signed in as well.
  EXPECT_TRUE(eventually([&] { return !c->onCore([&] { return c->session().logging(); }); }));
  EXPECT_TRUE(c->onCore([&] { return c->session().token(); }).is_string());
}

TEST_F(SessionFlowTest, AnExpiredSessionWithARejectedRememberedLoginForgetsBoth) {
  // Remembering a wrong password makes the renewal login fail, so both the token and the
  // certificate must be dropped.
  signInWithShortSession("not-the-password");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto c = startClient();
  EXPECT_FALSE(c->run(c->session().init()));
  EXPECT_TRUE(storedToken(*c).is_null());
  EXPECT_TRUE(eventually([&] { return rememberedPassword(*c).empty(); }));
  EXPECT_TRUE(c->onCore([&] { return c->session().userInfo().is_null(); }));
}

TEST_F(SessionFlowTest, AnExpiredSessionWithoutARememberedLoginKeepsTheStoredToken) {
  const std::string oldToken = signInWithShortSession("");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto c = startClient();
  // With no remembered login there is nothing to renew with, so init fails but leaves the stored
  // token in place.
  EXPECT_FALSE(c->run(c->session().init()));
  EXPECT_EQ(storedToken(*c), oldToken);  // the next start checks the same token again
  EXPECT_TRUE(c->onCore([&] { return c->session().userInfo().is_null(); }));
  EXPECT_FALSE(c->onCore([&] { return c->session().logging(); }));
}

TEST_F(SessionFlowTest, AServiceThatCannotBeReachedEndsTheSessionAtStart) {
  signInWithShortSession(kPassword);
  // Resetting service_ stops the service, so the session check at start cannot reach it.
  service_.reset();
  auto c = startClient();
  EXPECT_FALSE(c->run(c->session().init()));
  EXPECT_TRUE(eventually([&] { return storedToken(*c).is_null(); }));
  EXPECT_TRUE(eventually([&] { return rememberedPassword(*c).empty(); }));
}

TEST_F(SessionFlowTest, AFailedRegistrationRemovesTheTokenAndKeepsTheRememberedLogin) {
  signInWithShortSession(kPassword);
  auto c = startClient();
  // The registration is expected to fail. The test checks that the failure drops the stored token
  // and leaves the certificate.
  service::ApiResult r = c->run(c->session().registerUser("other@example.com", "x-pw", "000000"));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(storedToken(*c).is_null());
  EXPECT_EQ(rememberedPassword(*c), kPassword);
}

TEST_F(SessionFlowTest, LogoutWhileTheServiceIsUnreachableStillClearsEverything) {
  startService({});
  auto c = startClient();
  registerAccount(*c, kEmail, kPassword);
  c->session().saveUserCertificate(kEmail, kPassword);
  ASSERT_TRUE(eventually([&] { return rememberedPassword(*c) == kPassword; }));
  // The service is stopped before the logout, so the logout request fails while the local state
  // must still be cleared.
  service_.reset();
  c->onCore([&] {
    c->session().loginOut();
    return 0;
  });
  EXPECT_TRUE(eventually([&] {
    return c->onCore(
        [&] { return c->session().token().is_null() && c->session().userInfo().is_null(); });
  }));
  EXPECT_TRUE(eventually([&] { return storedToken(*c).is_null(); }));
  EXPECT_TRUE(eventually([&] { return rememberedPassword(*c).empty(); }));
  // The failure reached the user as the pipeline's toast.
  EXPECT_FALSE(c->pageEvents("ui://toast").empty());
}

}  // namespace
}  // namespace corvo::app
