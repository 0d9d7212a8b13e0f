/*
 * Dispatches each parsed request through a fixed route table. handle scans the routes in order and
 * answers 404 when no pattern fits the path, or 405 with an Allow header when patterns fit but no
 * method does. On routes that need a session it checks the bearer session first. It then calls the
 * member handler with the signed-in member or nullptr. A BadRequest from a handler becomes a 400
 * answer and a DatabaseError becomes a logged business error; other exceptions are not caught
 * here.
 */
#include "api_service.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "json_fields.hpp"
#include "wall_clock.hpp"

namespace corvo::server {

namespace asio = boost::asio;
using boost::beast::http::verb;

// Built once on first use and shared afterwards. Order matters, because handle takes the first
// route whose pattern and method both match.
const std::vector<ApiService::Route>& ApiService::routes() {
  static const std::vector<Route> kRoutes = {
      {{"login", "status"}, verb::get, false, &ApiService::loginStatus},
      {{"login", "emailCode"}, verb::post, false, &ApiService::emailCode},
      {{"login", "emailReg"}, verb::post, false, &ApiService::emailRegister},
      {{"login", "emailLogin"}, verb::post, false, &ApiService::emailLogin},
      {{"login", "resetPasswd"}, verb::post, false, &ApiService::resetPassword},
      {{"logout"}, verb::post, false, &ApiService::logout},
      {{"member"}, verb::put, true, &ApiService::updateMember},
      {{"chat", "topic"}, verb::get, true, &ApiService::listTopics},
      {{"chat", "topic"}, verb::post, true, &ApiService::createTopic},
      {{"chat", "topic", "*"}, verb::delete_, true, &ApiService::deleteTopic},
      {{"chat", "roles"}, verb::get, false, &ApiService::listRoles},
      {{"chat", "send"}, verb::post, true, &ApiService::sendChat},
      {{"chat", "summary"}, verb::get, true, &ApiService::summary},
      {{"chat", "*", "message"}, verb::get, true, &ApiService::listMessages},
      {{"page", "*"}, verb::get, false, &ApiService::page},
      {{"desktop", "update.json"}, verb::get, false, &ApiService::updateManifest},
      {{"static", "avatars", "*"}, verb::get, false, &ApiService::avatar},
      {{"ws"}, verb::get, false, &ApiService::webSocketOnly},
  };
  return kRoutes;
}

namespace {

// Segments must agree in number and in text, except that "*" accepts any segment that is not
// empty, so an empty segment never fills a wildcard.
bool matches(const std::vector<std::string_view>& pattern, const std::vector<std::string>& path) {
  if (pattern.size() != path.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == "*" ? path[i].empty() : pattern[i] != path[i]) return false;
  }
  return true;
}

}  // namespace

asio::awaitable<ApiOutcome> ApiService::handle(const ApiRequest& request) {
  const Route* found = nullptr;
  std::string allowed;
  for (const Route& route : routes()) {
    if (!matches(route.pattern, request.segments)) continue;
    if (route.method == request.method) {
      found = &route;
      break;
    }
    // Routes whose path fits but whose method does not are gathered for Allow: DELETE on
    // chat/topic fits the GET and POST rows and yields "GET, POST".
    if (!allowed.empty()) allowed += ", ";
    allowed += std::string(boost::beast::http::to_string(route.method));
  }
  if (!found) {
    if (allowed.empty()) co_return ApiOutcome{httpError(404, "接口不存在"), {}};
    ApiOutcome outcome{httpError(405, "请求方法不被允许"), {}};
    outcome.reply.headers.emplace_back("Allow", allowed);
    co_return outcome;
  }
  std::optional<Member> member;
  if (found->needsSession) {
    const SessionLookup session = deps_.accounts.findSession(request.bearer, nowMillis());
    // An expired session is as good as none here; only the status check tells them apart.
    if (session.state != SessionState::kValid) co_return ApiOutcome{unauthorized(), {}};
    member = session.member;
  }
  try {
    co_return co_await (this->*(found->handler))(request, member ? &*member : nullptr);
  } catch (const BadRequest& e) {
    co_return ApiOutcome{httpError(400, e.what()), {}};
  } catch (const DatabaseError& e) {
    spdlog::error("database: {}", e.what());
    co_return ApiOutcome{businessError("服务器内部错误"), {}};
  }
}

}  // namespace corvo::server
