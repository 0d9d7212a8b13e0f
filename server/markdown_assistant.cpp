/*
 * Builds the built-in assistant's Markdown reply from the prompt alone. A byte hash of the message
 * picks the order of the fixed points and code samples, so the same message always gets the same
 * text. The message is echoed as a quote and its first line becomes the title. Extra sections are
 * appended until the reply reaches the requested length in code points, then a footnote ends it.
 */
#include "markdown_assistant.hpp"

#include <spdlog/fmt/fmt.h>

#include <array>
#include <cstdint>

#include "utf8_text.hpp"

namespace corvo::server {
namespace {

// Each byte is xor-ed into the hash and then multiplied, so any change to the message usually
// changes the result. Unsigned arithmetic wraps, so a long text cannot overflow.
std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t hash = 2166136261U;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  return hash;
}

// At most 200 code points are quoted. Each line gets "> ", and an empty line becomes a bare ">",
// so the quote stays one block. For example, "a\n\nb" gives "> a", ">", "> b". A trailing newline
// adds one last bare ">". A message that was cut gets an extra "> ……" line.
std::string quote(std::string_view message) {
  std::string out;
  const std::string_view shown = prefixCodePoints(message, 200);
  std::size_t start = 0;
  while (start <= shown.size()) {
    const auto end = shown.find('\n', start);
    const std::string_view line =
        shown.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += line.empty() ? ">\n" : fmt::format("> {}\n", line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (shown.size() < message.size()) out += "> ……\n";
  return out;
}

std::string titleOf(std::string_view message) {
  // Only the first line is used, trimmed. A message with no newline is used whole, because find
  // returns npos.
  std::string_view line = trimSpace(message.substr(0, message.find('\n')));
  std::string title(prefixCodePoints(line, 16));
  // Markdown control characters in a heading would change what the heading is.
  for (char& c : title) {
    if (c == '#' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']' || c == '|') c = ' ';
  }
  // A message that is empty or only spaces gets a fixed title.
  return title.empty() ? std::string("你的问题") : title;
}

struct CodeSample {
  std::string_view language;  // empty: a fence without a language name
  std::string_view code;
};

constexpr std::array<CodeSample, 5> kSamples = {{
    {"python",
     "def greet(name: str) -> str:\n    return f\"你好，{name}！\"\n\n"
     "print(greet(\"Corvo\"))\n"},
    {"cpp",
     "#include <iostream>\n\nint main() {\n  std::cout << \"hello, corvo\\n\";\n"
     "  return 0;\n}\n"},
    {"", "SELECT id, name\n  FROM topics\n WHERE user_id = 42\n ORDER BY id DESC;\n"},
    {"typescript",
     "export function sum(values: number[]): number {\n"
     "  return values.reduce((a, b) => a + b, 0);\n}\n"},
    {"", "纯文本代码块：没有标注语言名称，\n由客户端自动识别或按普通文本显示。\n"},
}};

constexpr std::array<std::string_view, 6> kPoints = {
    "先弄清问题的边界，再决定从哪里入手。",   "把大的任务拆成可以单独验证的小步骤。",
    "每完成一步就检查结果，及时修正方向。",   "记录做过的尝试，避免重复走弯路。",
    "遇到不确定的地方，先做一个最小的实验。", "最后回顾整体，确认每个要求都已满足。",
};

}  // namespace

std::string composeAssistantReply(const AssistantPrompt& prompt, std::size_t minCodePoints) {
  // The hash is computed once and reused below as the rotation offset for points, samples and the
  // extra sections.
  const std::uint32_t hash = fnv1a32(prompt.message);
  const std::size_t chars = countCodePoints(prompt.message);
  std::string out;
  out += fmt::format("## 关于「{}」的回答\n\n", titleOf(prompt.message));
  out += quote(prompt.message);
  out += "\n";
  if (prompt.roleName) out += fmt::format("作为**{}**，", *prompt.roleName);
  out += "我是内置的示例助手 :smile: 😊，下面的回答用来演示 *Markdown* 的各种元素[^1]。\n\n";
  out += prompt.contextMessages > 0
             ? fmt::format("（已参考本会话之前的 {} 条消息。）\n\n", prompt.contextMessages)
             : std::string("（本次回答没有参考之前的消息。）\n\n");

  out += "### 要点\n\n";
  for (std::size_t i = 0; i < 3; ++i) {
    // For example, hash % 6 == 4 picks points 4, 5 and 0.
    out += fmt::format("{}. {}\n", i + 1, kPoints[(hash + i) % kPoints.size()]);
  }
  out += "\n- 无序列表项：**加粗**、`行内代码`、~~删除线~~\n  - 嵌套的子项\n- 另一项\n\n";

  out += "### 统计表\n\n| 项目 | 说明 | 数值 |\n| --- | :---: | ---: |\n";
  out += fmt::format("| 字符数 | 你的消息有多少个字符 | {} |\n", chars);
  out += fmt::format("| 参考消息 | 之前的消息条数 | {} |\n", prompt.contextMessages);
  out += fmt::format("| 校验值 | 同样的问题得到同样的值 | `{:08x}` |\n\n", hash);

  out += "### 示例代码\n\n";
  for (std::size_t i = 0; i < kSamples.size(); ++i) {
    // Going through all five offsets in turn yields every sample exactly once, only starting at a
    // different one. This keeps fenced code with and without a language name in every reply.
    const CodeSample& sample = kSamples[(hash + i) % kSamples.size()];
    out += fmt::format("```{}\n{}```\n\n", sample.language, sample.code);
  }

  // The length is measured on the whole reply each round. With a minimum of 0, or one already
  // reached, no extra section is added. The footnote comes after this loop, so the final reply is
  // longer than the minimum.
  for (std::size_t part = 1; countCodePoints(out) < minCodePoints; ++part) {
    out += fmt::format("### 补充说明 {}\n\n", part);
    for (std::size_t i = 0; i < kPoints.size(); ++i) {
      // Each extra section lists all six points, rotated by hash + part, so consecutive sections
      // start at different points.
      out += fmt::format("- {}\n", kPoints[(hash + part + i) % kPoints.size()]);
    }
    out += "\n";
  }

  out += "---\n\n[^1]: 这是脚注：内置助手的回答是确定的，同样的消息总会得到同样的回答。\n";
  return out;
}

}  // namespace corvo::server
