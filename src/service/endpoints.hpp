// The chat service's endpoints, one operation each: a single request through ApiClient that
// resolves with the whole envelope (its `data` holds the record of records.hpp). The
// operations add nothing: no defaults, no checks, no messages.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "host/json.hpp"
#include "service/api_client.hpp"

namespace corvo::service {

using Answer = boost::asio::awaitable<ApiResult>;

// Identifiers are held as the service gave them (number or text); paths use the plain form.
std::string idText(const Json& id);

Answer getLoginStatus(ApiClient& api);
// type: "register" or "reset". The query is part of the path, so the guard compares it.
Answer sendEmailCode(ApiClient& api, const std::string& email, const std::string& type);
Answer emailRegister(ApiClient& api, const std::string& email, const std::string& password,
                     const std::string& code);
Answer emailLogin(ApiClient& api, const std::string& email, const std::string& password);
Answer logout(ApiClient& api);
Answer resetPassword(ApiClient& api, const std::string& email, const std::string& password,
                     const std::string& code);
// roleId null: no role; it is then left out of the query.
Answer createTopic(ApiClient& api, const std::string& name, const Json& roleId);
Answer deleteTopic(ApiClient& api, const Json& id);
Answer listTopics(ApiClient& api);
Answer listMessages(ApiClient& api, const Json& topicId);
Answer listRoles(ApiClient& api);
// topicId null: the service creates a topic. The reply text follows on the reply stream.
Answer sendChat(ApiClient& api, const std::string& message, const Json& topicId, bool withContext);
Answer getSummary(ApiClient& api);
Answer updateMember(ApiClient& api, const std::string& name);
Answer getPage(ApiClient& api, const std::string& key);

}  // namespace corvo::service
