#include "platform/headless/page_injection.hpp"

#include <algorithm>
#include <cctype>

namespace corvo::platform {

namespace {

// Frames other than the top one get no transport: a same-origin iframe must not open a second
// bridge connection, which would replace the page's own.
constexpr std::string_view kPrelude = R"js((() => {
  if (window.top !== window) return;
  const queue = [];
  const socket = new WebSocket('ws://' + location.host + '/bridge');
  socket.addEventListener('open', () => {
    for (const text of queue.splice(0)) socket.send(text);
  });
  socket.addEventListener('message', (e) => {
    if (typeof e.data === 'string' && window.__corvo) window.__corvo.__receive(e.data);
  });
  socket.addEventListener('close', (e) => {
    console.warn('bridge: connection closed (' + e.code + '); reload the page to reconnect');
  });
  window.__corvoTransport = {
    post(text) {
      if (socket.readyState === WebSocket.CONNECTING) queue.push(text);
      else if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else console.warn('bridge: message dropped, the connection is closed');
    },
  };
})();
)js";

std::size_t findCaseless(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == haystack.end() ? std::string_view::npos
                              : static_cast<std::size_t>(it - haystack.begin());
}

// Where the opening tag `name` ends, or npos. "<head" must not match "<header".
std::size_t afterOpeningTag(std::string_view html, std::string_view name) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = findCaseless(html.substr(from), name);
    if (at == std::string_view::npos) return at;
    const std::size_t start = from + at;
    const std::size_t next = start + name.size();
    if (next < html.size() &&
        (html[next] == '>' || std::isspace(static_cast<unsigned char>(html[next])))) {
      const std::size_t close = html.find('>', next);
      return close == std::string_view::npos ? close : close + 1;
    }
    from = next;
  }
}

// An inline script ends at the first "</script", wherever it stands in the code.
std::string escapeForInlineScript(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<' && i + 1 < script.size() && script[i + 1] == '/') {
      out += "<\\/";
      ++i;
    } else {
      out += script[i];
    }
  }
  return out;
}

}  // namespace

const std::string& headlessTransportPrelude() {
  static const std::string prelude(kPrelude);
  return prelude;
}

std::string injectPageScript(std::string_view html, std::string_view script) {
  std::string tag = "<script>" + escapeForInlineScript(script) + "</script>";
  // Without a <head> the parser opens one implicitly at the first script; a doctype must stay
  // first, or the document would fall into quirks mode.
  std::size_t at = afterOpeningTag(html, "<head");
  if (at == std::string_view::npos) at = afterOpeningTag(html, "<html");
  if (at == std::string_view::npos) at = afterOpeningTag(html, "<!doctype");
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + tag.size());
  out.append(html.substr(0, at)).append(tag).append(html.substr(at));
  return out;
}

}  // namespace corvo::platform
