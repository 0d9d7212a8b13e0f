// The token as the pipeline reads it from the key-value store, off the calling thread.
#include "service/stored_token.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "run_awaitable.hpp"
#include "support/temp_dir.hpp"

namespace corvo::service {
namespace {

TEST(StoredToken, ReadsTheAdminTokenEntryOrNothing) {
  corvo::testing::TempDir dir;
  host::KeyValueStore store(dir.path(), nullptr);
  boost::asio::thread_pool workers(2);
  boost::asio::io_context io;
  TokenSource read = storedToken(store, boost::asio::make_strand(workers.get_executor()));

  EXPECT_EQ(corvo::testing::runAwaitable(io, read()), std::nullopt);
  store.set(".user.dat", "Admin-Token", "tok-1");
  EXPECT_EQ(corvo::testing::runAwaitable(io, read()), "tok-1");
  store.set(".user.dat", "Admin-Token", 42);  // not a text: no token
  EXPECT_EQ(corvo::testing::runAwaitable(io, read()), std::nullopt);
  workers.join();
}

}  // namespace
}  // namespace corvo::service
