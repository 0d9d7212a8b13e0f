// The service's pieces on their own: text handling, settings parsing, the event-stream reader,
// the built-in assistant's Markdown and the page folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "email_address.hpp"
#include "markdown_assistant.hpp"
#include "page_store.hpp"
#include "server_options.hpp"
#include "sse_decoder.hpp"
#include "utf8_text.hpp"

namespace corvo::server {
namespace {

// The text is split at limits of 1, 2, 3 and 100 code points. Every piece must be valid UTF-8
// within the limit, and the pieces together must give back the text.
TEST(Utf8Text, SplitKeepsEverySequenceWholeAndJoinsBack) {
  const std::string text = "ab你好😊c\xC3\xA9";  // 1-, 3-, 4- and 2-byte sequences
  for (std::size_t size : {1U, 2U, 3U, 100U}) {
    const auto pieces = splitCodePoints(text, size);
    std::string joined;
    for (const auto& piece : pieces) {
      EXPECT_TRUE(isValidUtf8(piece)) << "size " << size;
      EXPECT_LE(countCodePoints(piece), size);
      joined += piece;
    }
    EXPECT_EQ(joined, text);
  }
  // The text is 7 code points: a, b, two Chinese characters, the emoji, c and the final 2-byte
  // sequence.
  EXPECT_EQ(splitCodePoints(text, 1).size(), 7U);
  // Code points are counted rather than bytes: these 10 characters are 30 bytes.
  EXPECT_EQ(countCodePoints("昵称十个字以内的名字"), 10U);
}

// Each text is paired with its expected validity. For example, "\xE4\xBD" is the valid three-byte
// sequence above with its last byte cut off.
TEST(Utf8Text, RejectsMalformedSequences) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},     {"\xE4\xBD\xA0", true},  {"\xE4\xBD", false},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xFF", false},     {"a\x80", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUtf8(text), valid) << text;
}

// A bare number means seconds, so 90 gives 90,000 ms. The result is counted in milliseconds: 7d is
// 7 × 86,400,000 = 604,800,000.
TEST(ServerOptions, ParsesDurations) {
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"90", 90'000},
      {"1500ms", 1500},
      {"30s", 30'000},
      {"10m", 600'000},
      {"7d", 604'800'000},
      {"2h", 7'200'000},
      {"", std::nullopt},
      {"-1s", std::nullopt},
      {"5w", std::nullopt},
      {"s", std::nullopt},
      {"99999999999999999d", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parseDuration(text);
    // has_value is compared with ASSERT first, so parsed is never dereferenced when it is empty.
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(parsed->count(), *expected) << text;
    }
  }
}

// An IPv6 host must be in brackets, and port 0 is allowed. The refusals cover a missing port, an
// empty host or port, a port above 65535, an unbracketed or unclosed IPv6 host, and a non-digit
// port.
TEST(ServerOptions, ParsesListenAddresses) {
  const auto v4 = parseListenAddress("127.0.0.1:0");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, 0);
  const auto v6 = parseListenAddress("[::1]:8443");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 8443);
  for (const char* bad :
       {"127.0.0.1", ":80", "host:", "host:65536", "::1:80", "[::1:80", "host:8x"}) {
    EXPECT_FALSE(parseListenAddress(bad)) << bad;
  }
}

TEST(EmailAddress, RefusesWhatCouldBreakAMailHeader) {
  for (const char* good : {"a@b", "user.name+tag@example.com", "用户@例子.cn"}) {
    EXPECT_TRUE(isPlausibleEmail(good)) << good;
  }
  // The refusals include a CR LF sequence that would start a new header, a space, an angle bracket
  // and empty domain labels.
  for (const char* bad : {"", "ab", "no-at.example", "@example.com", "a@", "a@@b", "a b@c",
                          "a@b\r\nBcc: x@y", "a@b>", "a@.b", "a@b..c"}) {
    EXPECT_FALSE(isPlausibleEmail(bad)) << bad;
  }
}

// The loop runs from cut 0 to stream.size(), so each split point is tried, including everything in
// the first or the second feed. CRLF and LF line endings both work, and the comment line and the
// event: field are not passed on. Consecutive data lines are joined with "\n".
TEST(SseDecoder, ReassemblesEventsSplitAnywhere) {
  const std::string stream =
      ": keep-alive\r\n"
      "data: {\"a\":1}\r\n\r\n"
      "event: message\ndata: line one\ndata: line two\n\n"
      "data: [DONE]\n\n";
  // Every way of cutting the bytes in two gives the same events.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SseDecoder decoder;
    std::vector<std::string> events;
    const auto sink = [&](std::string_view data) { events.emplace_back(data); };
    decoder.feed(std::string_view(stream).substr(0, cut), sink);
    decoder.feed(std::string_view(stream).substr(cut), sink);
    ASSERT_EQ(events.size(), 3U) << "cut at " << cut;
    EXPECT_EQ(events[0], "{\"a\":1}");
    EXPECT_EQ(events[1], "line one\nline two");
    EXPECT_EQ(events[2], "[DONE]");
  }
}

// With a 64-byte line limit, 100 bytes without a line end must throw instead of buffering without
// bound.
TEST(SseDecoder, BoundsAnEndlessLine) {
  SseDecoder decoder(64);
  EXPECT_THROW(decoder.feed(std::string(100, 'x'), [](std::string_view) {}), std::length_error);
}

// The same prompt gives the same reply, and a different prompt gives a different reply. Each line
// of the prompt is quoted with "> ".
TEST(MarkdownAssistant, ReplyHoldsEveryElementAndIsDeterministic) {
  const AssistantPrompt prompt{"如何写一个 *排序* 函数？\n第二行", std::nullopt, 0};
  const std::string reply = composeAssistantReply(prompt, 0);
  EXPECT_EQ(reply, composeAssistantReply(prompt, 0));
  EXPECT_NE(reply, composeAssistantReply({"另一个问题", std::nullopt, 0}, 0));
  EXPECT_TRUE(std::regex_search(reply, std::regex("(^|\n)## ")));      // heading
  EXPECT_TRUE(std::regex_search(reply, std::regex("\n1\\. ")));        // ordered list
  EXPECT_TRUE(std::regex_search(reply, std::regex("\n- ")));           // bullet list
  EXPECT_TRUE(std::regex_search(reply, std::regex("\n\\| --- \\|")));  // table
  EXPECT_NE(reply.find("[^1]:"), std::string::npos);                   // footnote
  EXPECT_NE(reply.find("😊"), std::string::npos);                       // emoticon
  EXPECT_NE(reply.find("> 如何写一个 *排序* 函数？\n> 第二行"), std::string::npos);
  // Group 1 is the fence's language name; it is empty for a bare fence.
  const std::regex fence("\n```([a-z]*)\n");
  std::set<std::string> languages;
  int bare = 0;
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), fence);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1].length() == 0) {
      ++bare;
    } else {
      languages.insert((*it)[1]);
    }
  }
  // Opening and closing fences both match the bare pattern; openings with a name are counted.
  EXPECT_GE(languages.size(), 3U);
  EXPECT_GE(bare, 5 + 2);
  EXPECT_TRUE(isValidUtf8(reply));
}

// The second argument sets a minimum length in code points. The role name appears in bold, and the
// context count appears in the text.
TEST(MarkdownAssistant, LengthRoleAndContextShapeTheReply) {
  const std::string shortReply = composeAssistantReply({"hi", std::nullopt, 0}, 0);
  const std::string longReply = composeAssistantReply({"hi", std::nullopt, 0}, 5000);
  EXPECT_GE(countCodePoints(longReply), 5000U);
  EXPECT_LT(countCodePoints(shortReply), 5000U);
  const std::string withRole = composeAssistantReply({"hi", "翻译官", 4}, 0);
  EXPECT_NE(withRole.find("**翻译官**"), std::string::npos);
  EXPECT_NE(withRole.find("之前的 4 条消息"), std::string::npos);
}

// The folder name includes the process id. The first PageStore writes the default pages and
// replaces {{base_url}} when loading. After a default file is deleted, a new PageStore does not
// write it again.
TEST(PageStore, WritesDefaultsOnceAndServesSafeKeysOnly) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("corvo-pages-" + std::to_string(::getpid()));
  // Removes leftovers from an earlier run that had the same process id.
  std::filesystem::remove_all(dir);
  {
    PageStore pages(dir);
    const auto welcome = pages.load("chat-welcome-desktop-test", "http://h:1");
    ASSERT_TRUE(welcome);
    EXPECT_NE(welcome->find("<img src=\"http://h:1/static/avatars/logo.svg\""), std::string::npos);
    EXPECT_EQ(welcome->find("{{base_url}}"), std::string::npos);
    EXPECT_FALSE(pages.load("missing", "http://h:1"));
    // Keys with path separators, a .html suffix, no characters or a leading dot are refused.
    for (const char* key : {"../corvo.db", "a/b", "chat-setting-about.html", "", ".hidden"}) {
      EXPECT_FALSE(PageStore::isValidKey(key)) << key;
    }
  }
  // An owner's deletion is respected at the next start.
  std::filesystem::remove(dir / "chat-setting-about.html");
  PageStore again(dir);
  EXPECT_FALSE(again.load("chat-setting-about", "http://h:1"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvo::server
