/*
 * Builds each service operation as an ApiRequest and hands it to ApiClient::request, returning
 * that awaitable unchanged. The two local helpers fill method and path and, for withBody, a JSON
 * body in `data`. createTopic fills `query` instead, and logout sets isLogout. Identifiers go into
 * paths through idText, which uses valueAsText, so a numeric id 42 gives "/chat/topic/42" and a
 * text id is inserted as it is, without percent-encoding.
 */
#include "service/endpoints.hpp"

#include "service/query_encoding.hpp"

namespace corvo::service {

namespace {

ApiRequest make(std::string method, std::string path) {
  ApiRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  return r;
}

// The body goes into `data`; callers pass a braced list of name/value pairs, which becomes a JSON
// object.
ApiRequest withBody(std::string method, std::string path, Json body) {
  ApiRequest r = make(std::move(method), std::move(path));
  r.data = std::move(body);
  return r;
}

}  // namespace

std::string idText(const Json& id) { return valueAsText(id); }

Answer getLoginStatus(ApiClient& api) { return api.request(make("GET", "/login/status")); }

Answer sendEmailCode(ApiClient& api, const std::string& email, const std::string& type) {
  // The email and type are percent-encoded into the path itself, so "a+b@x" travels as
  // "a%2Bb%40x".
  return api.request(make(
      "POST", "/login/emailCode?email=" + percentEncode(email) + "&type=" + percentEncode(type)));
}

Answer emailRegister(ApiClient& api, const std::string& email, const std::string& password,
                     const std::string& code) {
  return api.request(withBody("POST", "/login/emailReg",
                              {{"email", email}, {"password", password}, {"code", code}}));
}

Answer emailLogin(ApiClient& api, const std::string& email, const std::string& password) {
  return api.request(
      withBody("POST", "/login/emailLogin", {{"email", email}, {"password", password}}));
}

Answer logout(ApiClient& api) {
  ApiRequest r = make("POST", "/logout");
  r.isLogout = true;
  return api.request(std::move(r));
}

Answer resetPassword(ApiClient& api, const std::string& email, const std::string& password,
                     const std::string& code) {
  return api.request(withBody("POST", "/login/resetPasswd",
                              {{"email", email}, {"password", password}, {"code", code}}));
}

Answer createTopic(ApiClient& api, const std::string& name, const Json& roleId) {
  ApiRequest r = make("POST", "/chat/topic");
  // Name and role go in `query` rather than a body, and roleId keeps its JSON type (number, text
  // or null).
  Json query = Json::object();
  query["name"] = name;
  query["roleId"] = roleId;
  r.query = std::move(query);
  return api.request(std::move(r));
}

Answer deleteTopic(ApiClient& api, const Json& id) {
  return api.request(make("DELETE", "/chat/topic/" + idText(id)));
}

Answer listTopics(ApiClient& api) { return api.request(make("GET", "/chat/topic")); }

Answer listMessages(ApiClient& api, const Json& topicId) {
  return api.request(make("GET", "/chat/" + idText(topicId) + "/message"));
}

Answer listRoles(ApiClient& api) { return api.request(make("GET", "/chat/roles")); }

Answer sendChat(ApiClient& api, const std::string& message, const Json& topicId, bool withContext) {
  Json body = Json::object();
  body["message"] = message;
  body["topicId"] = topicId;
  body["withContext"] = withContext;
  // sse is always true here, so this function never asks for a reply that is not streamed.
  body["sse"] = true;
  return api.request(withBody("POST", "/chat/send", std::move(body)));
}

Answer getSummary(ApiClient& api) { return api.request(make("GET", "/chat/summary")); }

Answer updateMember(ApiClient& api, const std::string& name) {
  return api.request(withBody("PUT", "/member", {{"name", name}}));
}

Answer getPage(ApiClient& api, const std::string& key) {
  // The key is appended without percent-encoding, so a '/' in it adds a path segment.
  return api.request(make("GET", "/page/" + key));
}

}  // namespace corvo::service
