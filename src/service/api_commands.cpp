/*
 * Registers each endpoint operation as a bridge command "api|NAME". A command reads its named
 * string arguments with requireStringArg, awaits the operation on the shared ApiClient and
 * converts the ApiResult into a CommandResult.
 */
#include "service/api_commands.hpp"

#include "service/endpoints.hpp"

namespace corvo::service {

namespace asio = boost::asio;
using host::CommandResult;
using host::requireStringArg;

namespace {

// A success carries the whole envelope, and a failure carries ApiError::toJson, so {code?,
// message}.
CommandResult toCommandResult(ApiResult result) {
  if (result.ok()) return CommandResult::success(std::move(result.envelope()));
  return CommandResult::failure(result.error().toJson());
}

using Operation = std::function<asio::awaitable<ApiResult>(ApiClient&, const Json& args)>;

}  // namespace

void addApiCommands(host::CommandRouter& router, ApiClient& api) {
  // Each row pairs a command name with an operation taking the client and the argument object, so
  // a new operation needs only one more row here.
  const std::pair<const char*, Operation> operations[] = {
      {"sendEmailCode",
       [](ApiClient& a, const Json& args) {
         return sendEmailCode(a, requireStringArg(args, "email"), requireStringArg(args, "type"));
       }},
      {"resetPassword",
       [](ApiClient& a, const Json& args) {
         return resetPassword(a, requireStringArg(args, "email"),
                              requireStringArg(args, "password"), requireStringArg(args, "code"));
       }},
      {"listRoles", [](ApiClient& a, const Json&) { return listRoles(a); }},
      {"getSummary", [](ApiClient& a, const Json&) { return getSummary(a); }},
      {"updateMember",
       [](ApiClient& a, const Json& args) {
         return updateMember(a, requireStringArg(args, "name"));
       }},
      {"getPage",
       [](ApiClient& a, const Json& args) { return getPage(a, requireStringArg(args, "key")); }},
  };
  for (const auto& [name, operation] : operations) {
    // Each handler keeps api by reference, so the ApiClient must outlive every registered command.
    // The operation is copied into each handler.
    router.addCommand(std::string("api|") + name,
                      [&api, operation](Json args) -> asio::awaitable<CommandResult> {
                        co_return toCommandResult(co_await operation(api, args));
                      });
  }
}

}  // namespace corvo::service
