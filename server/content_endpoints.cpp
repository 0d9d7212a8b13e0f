// Files the service publishes: pages, role pictures and the desktop update manifest.
#include <spdlog/spdlog.h>

#include "api_service.hpp"
#include "atomic_file.hpp"
#include "page_store.hpp"

namespace corvo::server {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kMaxServedFile = 4 * 1024 * 1024;

std::optional<std::string_view> pictureType(std::string_view name) {
  if (name.ends_with(".svg")) return "image/svg+xml";
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".jpg") || name.ends_with(".jpeg")) return "image/jpeg";
  if (name.ends_with(".webp")) return "image/webp";
  return std::nullopt;
}

}  // namespace

asio::awaitable<ApiOutcome> ApiService::page(const ApiRequest& request, const Member*) {
  std::optional<std::string> html;
  try {
    html = deps_.pages.load(request.segments.at(1), request.baseUrl);
  } catch (const std::exception& e) {
    spdlog::error("page {}: {}", request.segments.at(1), e.what());
  }
  if (!html) co_return ApiOutcome{businessError("页面不存在"), {}};
  co_return ApiOutcome{success(std::move(*html)), {}};
}

asio::awaitable<ApiOutcome> ApiService::updateManifest(const ApiRequest&, const Member*) {
  // Served as it lies on disk: it is not an envelope but the manifest the desktop client's
  // update check reads, and "no file" means "nothing published".
  std::optional<std::string> manifest;
  try {
    manifest = readWholeFile(deps_.updateManifest, kMaxServedFile);
  } catch (const std::exception& e) {
    spdlog::error("update manifest: {}", e.what());
    co_return ApiOutcome{httpError(500, "更新清单无法读取"), {}};
  }
  HttpReply reply;
  if (!manifest) {
    reply.status = 204;
    reply.contentType.clear();
  } else {
    reply.body = std::move(*manifest);
    reply.headers.emplace_back("Cache-Control", "no-cache");
  }
  co_return ApiOutcome{std::move(reply), {}};
}

asio::awaitable<ApiOutcome> ApiService::avatar(const ApiRequest& request, const Member*) {
  const std::string& name = request.segments.at(2);
  const auto type = pictureType(name);
  // Same rule as page keys, plus one dot for the extension: nothing can leave the folder.
  const std::string stem = name.substr(0, name.rfind('.'));
  if (!type || !PageStore::isValidKey(stem)) co_return ApiOutcome{httpError(404, "图片不存在"), {}};
  std::optional<std::string> picture;
  try {
    picture = readWholeFile(deps_.avatarDir / name, kMaxServedFile);
  } catch (const std::exception& e) {
    spdlog::error("picture {}: {}", name, e.what());
  }
  if (!picture) co_return ApiOutcome{httpError(404, "图片不存在"), {}};
  HttpReply reply;
  reply.contentType = std::string(*type);
  reply.body = std::move(*picture);
  reply.headers.emplace_back("Cache-Control", "public, max-age=86400");
  // An SVG opened on its own must not run anything.
  reply.headers.emplace_back("Content-Security-Policy",
                             "default-src 'none'; style-src 'unsafe-inline'");
  co_return ApiOutcome{std::move(reply), {}};
}

asio::awaitable<ApiOutcome> ApiService::webSocketOnly(const ApiRequest&, const Member*) {
  co_return ApiOutcome{httpError(400, "此地址只接受 WebSocket 连接"), {}};
}

}  // namespace corvo::server
