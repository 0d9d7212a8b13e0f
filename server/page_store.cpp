/*
 * Serves editable HTML pages stored as KEY.html files in one folder. The constructor seeds the two
 * default pages only when the folder is new. load checks the key's characters, reads the file up
 * to a size limit, and replaces every {{base_url}} marker with the address it is given.
 */
#include "page_store.hpp"

#include <algorithm>

#include "atomic_file.hpp"

namespace corvo::server {
namespace {

// This is the largest page load will read. Beyond it, readWholeFile's result decides whether a
// page is returned.
constexpr std::size_t kMaxPageBytes = 4 * 1024 * 1024;

constexpr std::string_view kWelcomePage =
    R"html(<div class="corvo-welcome" style="text-align:center;padding:24px">
  <h1>欢迎使用 CorvoAI</h1>
  <img src="{{base_url}}/static/avatars/logo.svg" alt="CorvoAI" width="96" height="96">
  <p>在左侧新建会话，或直接在下方输入问题开始对话。</p>
  <p>打开“连续对话”后，助手会参考本会话之前的消息作答。</p>
  <p><a href="https://example.com/corvo/help" target="_blank">查看使用帮助</a></p>
</div>
)html";

constexpr std::string_view kAboutPage = R"html(<div class="corvo-about" style="padding:12px">
  <h2>关于 CorvoAI</h2>
  <img src="{{base_url}}/static/avatars/logo.svg" alt="CorvoAI" width="64" height="64">
  <p>CorvoAI 是一个桌面 AI 对话客户端。本页面由服务端提供，可在服务端数据目录的 pages 文件夹中修改。</p>
  <p><a href="https://example.com/corvo" target="_blank">访问项目主页</a></p>
</div>
)html";

}  // namespace

PageStore::PageStore(std::filesystem::path dir) : dir_(std::move(dir)) {
  // An existing folder is left as it is, even if it lacks the default pages, so pages deleted on
  // purpose stay deleted.
  if (std::filesystem::exists(dir_)) return;
  std::filesystem::create_directories(dir_);
  writeFileAtomically(dir_ / "chat-welcome-desktop-test.html", kWelcomePage);
  writeFileAtomically(dir_ / "chat-setting-about.html", kAboutPage);
}

bool PageStore::isValidKey(std::string_view key) {
  // Keys become file names: no separators, no dots, nothing that could leave the folder.
  return !key.empty() && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::optional<std::string> PageStore::load(std::string_view key, std::string_view baseUrl) const {
  if (!isValidKey(key)) return std::nullopt;
  auto page = readWholeFile(dir_ / (std::string(key) + ".html"), kMaxPageBytes);
  if (!page) return std::nullopt;
  constexpr std::string_view kMarker = "{{base_url}}";
  for (auto at = page->find(kMarker); at != std::string::npos;
       at = page->find(kMarker, at + baseUrl.size())) {
    page->replace(at, kMarker.size(), baseUrl);
  }
  return page;
}

}  // namespace corvo::server
