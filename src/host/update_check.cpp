#include "host/update_check.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <memory>
#include <utility>

#include "host/logging.hpp"
#include "service/http_client.hpp"

namespace corvo::host {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> runCheck(UpdateCheckSettings settings, UpdateEmitter emit) {
  UpdateEvent event;
  try {
    event = co_await checkForUpdate(std::move(settings));
  } catch (const std::exception& e) {
    // checkForUpdate turns expected failures into values; this is memory exhaustion and the
    // like. The page still gets its one answer.
    event = updateFailed(e.what());
  }
  emit(std::move(event.name), std::move(event.payload));
}

// Null when the extra certificate authority cannot be loaded.
std::unique_ptr<service::HttpClient> makeClient(asio::any_io_executor executor,
                                                const UpdateCheckSettings& settings) {
  service::HttpClientOptions options;
  options.extraAuthority = settings.caFile;
  options.bodyLimit = settings.bodyLimit;
  try {
    return std::make_unique<service::HttpClient>(std::move(executor), std::move(options));
  } catch (const std::exception& e) {
    hostLog().warn("update check: {}", e.what());
    return nullptr;
  }
}

}  // namespace

UpdateCheckSettings updateCheckSettings(const InstallSettings& installation) {
  UpdateCheckSettings settings;
  settings.address = installation.updateUrl;
  settings.caFile = installation.caFile;
  return settings;
}

asio::awaitable<UpdateEvent> checkForUpdate(UpdateCheckSettings settings) {
  // A client of its own per check: no connection or answer outlives the check.
  auto client = makeClient(co_await asio::this_coro::executor, settings);
  if (!client) co_return updateFailed(kUpdateFetchFailed);

  service::HttpRequest request;
  request.method = "GET";
  request.url = expandUpdateAddress(settings.address, settings.currentVersion, settings.platform);
  request.headers = {{"Accept", "application/json"}};
  request.timeout = settings.limit;
  service::HttpOutcome outcome = co_await client->request(request);
  if (!outcome.ok()) {
    hostLog().warn("update check: {} failed ({}): {}", request.url,
                   service::kindName(outcome.failure().kind), outcome.failure().text);
    co_return updateFailed(kUpdateFetchFailed);
  }
  const service::HttpResponse& response = outcome.response();
  if (response.status < 200 || response.status > 299)
    hostLog().warn("update check: {} answered {}", request.url, response.status);
  co_return updateOutcome(response.status, response.body, settings.currentVersion,
                          settings.platform.key());
}

void addUpdateCheck(CommandRouter& router, UpdateEmitter emit, UpdateCheckSettings settings,
                    asio::any_io_executor workers) {
  router.addListener("app://update", [emit = std::move(emit), settings = std::move(settings),
                                      workers = std::move(workers)](const Json&) {
    // A strand per check: checks never wait for each other, and one check's handlers
    // never run on two workers at once.
    asio::co_spawn(asio::make_strand(workers), runCheck(settings, emit),
                   [](const std::exception_ptr&) {});
  });
  router.addListener("app://update-install", [](const Json&) {
    hostLog().info("app://update-install ignored: this client never installs updates");
  });
}

}  // namespace corvo::host
