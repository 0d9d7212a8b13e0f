#include "api_reply.hpp"

namespace corvo::server {

HttpReply envelope(int code, std::string_view msg, Json data) {
  HttpReply reply;
  const Json body = {{"code", code}, {"msg", msg}, {"data", std::move(data)}};
  // Texts a client typed are echoed back in some answers; replacing invalid UTF-8 keeps the
  // answer valid JSON whatever arrived.
  reply.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return reply;
}

HttpReply success(Json data) { return envelope(kCodeOk, "操作成功", std::move(data)); }

HttpReply businessError(std::string_view msg) { return envelope(kCodeBusinessError, msg); }

HttpReply unauthorized() {
  return envelope(kCodeUnauthorized, "无效的会话，或者会话已过期，请重新登录。");
}

HttpReply sessionExpired() { return envelope(kCodeSessionExpired, "会话已过期，请重新登录"); }

HttpReply httpError(unsigned status, std::string_view msg) {
  HttpReply reply = envelope(static_cast<int>(status), msg);
  reply.status = status;
  return reply;
}

}  // namespace corvo::server
