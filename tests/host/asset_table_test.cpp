/*
 * Tests `AssetTable` lookups against brotli-packed entries built in memory and against a folder on
 * disk. A request is served as given, else with `.html` added, else from `/index.html`. Packed
 * data that fails to unpack throws. A folder lookup whose `..` steps would leave the folder gets
 * the index page instead.
 */
#include "host/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvo::host {
namespace {

// Builds a table the way the packer does: brotli-compressed bodies.
class Fixture {
 public:
  // Packs with quality 5 and takes the MIME type from `mimeTypeFor`. The packed bytes and MIME
  // strings live in deques, so the entry's pointers stay valid as more entries are added. The path
  // pointer is the caller's, which are string literals here.
  void add(const char* path, const std::string& body) {
    std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                          reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    const std::string& kept = packed_.emplace_back(out);
    mimes_.push_back(mimeTypeFor(path));
    entries_.push_back({path, mimes_.back().c_str(),
                        reinterpret_cast<const unsigned char*>(kept.data()), kept.size(),
                        body.size()});
  }
  AssetTable table() const { return AssetTable(entries_); }

 private:
  std::deque<std::string> packed_, mimes_;
  std::vector<PackedAsset> entries_;
};

// Only the `.html` fallback writes a note to stderr mentioning `.html`. Exact hits and index
// fallbacks, including the empty path and a missing asset, print no such note.
TEST(AssetTable, LookupFallsBackToHtmlThenIndex) {
  Fixture f;
  f.add("/index.html", "<div id=\"app\"></div>");
  f.add("/assets/app.js", "console.log(1)");
  f.add("/about.html", "about page");
  const AssetTable table = f.table();

  struct Case {
    const char* request;
    const char* served;
    const char* body;
    const char* mime;
    bool notedOnStderr;
  };
  const Case cases[] = {
      {"/assets/app.js", "/assets/app.js", "console.log(1)", "text/javascript; charset=utf-8",
       false},
      {"/about", "/about.html", "about page", "text/html; charset=utf-8", true},
      {"/", "/index.html", "<div id=\"app\"></div>", "text/html; charset=utf-8", false},
      {"", "/index.html", "<div id=\"app\"></div>", "text/html; charset=utf-8", false},
      {"/login", "/index.html", "<div id=\"app\"></div>", "text/html; charset=utf-8", false},
      {"/assets/missing.js", "/index.html", "<div id=\"app\"></div>", "text/html; charset=utf-8",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ::testing::internal::CaptureStderr();
    auto hit = table.lookup(c.request);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->path, c.served);
    EXPECT_EQ(hit->body, c.body);
    EXPECT_EQ(hit->mime, c.mime);
    EXPECT_EQ(err.find(".html") != std::string::npos, c.notedOnStderr) << err;
  }
}

TEST(AssetTable, WithoutAnIndexAMissingPathIsNotFound) {
  Fixture f;
  f.add("/favicon.ico", "icon");
  // With no `/index.html`, an unknown path finds nothing rather than failing. The MIME type comes
  // from the `.ico` extension.
  EXPECT_FALSE(f.table().lookup("/nothing").has_value());
  EXPECT_EQ(f.table().lookup("/favicon.ico")->mime, "image/x-icon");
}

TEST(AssetTable, CorruptContentIsAnErrorNotGarbage) {
  const unsigned char junk[] = {1, 2, 3, 4};
  // Four junk bytes that claim to unpack to 10 bytes: the lookup must throw, not return a short or
  // wrong body.
  const PackedAsset entry{"/index.html", "text/html", junk, sizeof junk, 10};
  AssetTable table(std::span<const PackedAsset>(&entry, 1));
  EXPECT_THROW(table.lookup("/index.html"), std::runtime_error);
}

TEST(AssetTable, AFolderServesItsFilesWithTheSameFallbackAndNothingOutsideIt) {
  corvo::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "ui" / "assets");
  std::ofstream(dir.path() / "ui" / "index.html") << "<div id=\"app\"></div>";
  std::ofstream(dir.path() / "ui" / "assets" / "main.js") << "run()";
  std::ofstream(dir.path() / "secret.txt") << "not served";
  const AssetTable table = AssetTable::fromDirectory(dir.path() / "ui");
  auto js = table.lookup("/assets/main.js");
  ASSERT_TRUE(js.has_value());
  EXPECT_EQ(js->body, "run()");
  EXPECT_EQ(js->mime, "text/javascript; charset=utf-8");
  // `secret.txt` sits beside `ui`, outside the served root. Paths whose `..` steps would reach it
  // resolve to the index page like any unknown route.
  for (const char* outside : {"/../secret.txt", "/assets/../../secret.txt", "/login", "/"}) {
    auto hit = table.lookup(outside);
    ASSERT_TRUE(hit.has_value()) << outside;
    EXPECT_EQ(hit->path, "/index.html") << outside;
  }
}

}  // namespace
}  // namespace corvo::host
