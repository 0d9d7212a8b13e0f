// How fast the core applies streamed reply fragments to a long conversation and what each one
// costs on the bridge, against publishing the whole message list for every fragment.
//
// Input: the fixed 40 KB reply, split every 12 bytes on a character boundary. The open topic
// holds 2 000 earlier messages with about 1 MB of text. Each fragment is applied exactly as
// the chat store does it and the event the page would receive is serialised as the bridge
// sends it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chat/reply_frame.hpp"
#include "host/json.hpp"

namespace {

using corvo::Json;
using Clock = std::chrono::steady_clock;

std::string readInput() {
  const char* given = std::getenv("CORVO_BENCH_REPLY");
  const std::string path = given != nullptr ? given : CORVO_SHARED_BENCH_DIR "/reply-40k.md";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return text.str();
}

std::vector<std::string> splitOnCharacters(const std::string& text, std::size_t bytes) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + bytes);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    parts.push_back(text.substr(at, end - at));
    at = end;
  }
  return parts;
}

// The id of the reply the fragments grow, whatever the conversation's length.
constexpr int kReplyId = 900000;

// `count` earlier messages of about `each` bytes, then the user's question and the empty reply
// the fragments grow.
Json conversation(std::size_t count, std::size_t each) {
  Json list = Json::array();
  const std::string filler(each, 'x');
  for (std::size_t i = 1; i <= count; ++i) {
    list.push_back({{"id", i},
                    {"topicId", 7},
                    {"role", i % 2 == 1 ? "user" : "assistant"},
                    {"message", filler},
                    {"createTime", 1797000000000 + i}});
  }
  list.push_back({{"id", count + 1}, {"topicId", 7}, {"role", "user"}, {"message", "继续"}});
  list.push_back({{"id", kReplyId}, {"topicId", 7}, {"role", "assistant"}, {"message", ""}});
  return list;
}

struct Run {
  double seconds = 0;
  std::size_t fragments = 0;
  std::size_t bridgeBytes = 0;
};

// Applies every frame; serialises the page event for every `every`-th one (1 = all).
template <typename MakeEvent>
Run stream(Json list, const std::vector<std::string>& frames, std::size_t every,
           MakeEvent makeEvent) {
  Run run;
  const Json topic = 7;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto r = corvo::chat::applyReplyFrame(frames[i], topic, list);
    if (r.kind != corvo::chat::FrameResult::Kind::applied) {
      std::fprintf(stderr, "fragment %zu was not applied (%s): %s\n", i, r.warning.c_str(),
                   frames[i].c_str());
      std::exit(1);
    }
    if (i % every == 0) {
      Json message = {{"event", "state://chat"}, {"payload", makeEvent(r, list)}};
      run.bridgeBytes += message.dump().size();
      ++run.fragments;
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

}  // namespace

int main() {
  const std::string reply = readInput();
  const auto pieces = splitOnCharacters(reply, 12);
  std::vector<std::string> frames;
  for (const auto& p : pieces) {
    frames.push_back(Json({{"topicId", 7}, {"messageId", kReplyId}, {"message", p}}).dump());
  }
  auto append = [](const corvo::chat::FrameResult& r, const Json&) {
    return Json{{"append", {{"index", r.index}, {"text", r.appended}}}};
  };
  auto whole = [](const corvo::chat::FrameResult&, const Json& list) {
    return Json{{"set", {{"messageList", list}}}};
  };

  const Json longTopic = conversation(2000, 500);  // about 1 MB of earlier text
  const Run ours = stream(longTopic, frames, 1, append);
  // The whole-list baseline is far slower; it is measured on every 50th fragment and its
  // time scaled up to all of them.
  const std::size_t k = 50;
  const Run base = stream(longTopic, frames, k, whole);
  const double oursRate = static_cast<double>(frames.size()) / ours.seconds;
  const double baseEventSeconds = base.seconds * static_cast<double>(k);
  const double baseRate = static_cast<double>(frames.size()) / baseEventSeconds;
  const double oursBytes = static_cast<double>(ours.bridgeBytes) / ours.fragments;
  const double baseBytes = static_cast<double>(base.bridgeBytes) / base.fragments;

  // The same stream into a short conversation: the bytes per fragment must not change.
  const Run shortTopic = stream(conversation(20, 500), frames, 1, append);
  const double shortBytes = static_cast<double>(shortTopic.bridgeBytes) / shortTopic.fragments;

  std::printf(
      "reply fragments: %zu fragments of the 40 KB reply into a topic of 2000 messages "
      "(%.1f MB)\n",
      frames.size(), static_cast<double>(longTopic.dump().size()) / 1e6);
  std::printf("  appends:     %10.0f fragments/s  %8.1f bridge bytes/fragment\n", oursRate,
              oursBytes);
  std::printf(
      "  whole list:  %10.0f fragments/s  %8.0f bridge bytes/fragment "
      "(measured on every %zuth fragment, time scaled)\n",
      baseRate, baseBytes, k);
  std::printf("  ratio: %.0fx the fragment rate, %.0fx fewer bridge bytes per fragment\n",
              oursRate / baseRate, baseBytes / oursBytes);
  std::printf("  bytes/fragment with 20 messages: %.1f (2000 messages: %.1f)\n", shortBytes,
              oursBytes);
  std::printf("  target: >= 50000 fragments/s: %s\n", oursRate >= 50000 ? "met" : "NOT met");
  return 0;
}
