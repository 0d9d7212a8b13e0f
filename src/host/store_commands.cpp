/*
 * Registers one plugin:store| command for each entry of a table that maps names to operations,
 * each forwarding to the KeyValueStore under the caller's path argument. Each handler reads path
 * on its own executor, then runs the operation on the workers executor through runOn and resumes
 * with the result as success. Any exception, from a missing argument or from the store, becomes
 * the failure text.
 */
#include "host/store_commands.hpp"

#include "host/run_on.hpp"

namespace corvo::host {

namespace {

using Op = std::function<Json(KeyValueStore&, const Json& args, const std::string& path)>;

}  // namespace

void addStoreCommands(CommandRouter& router, KeyValueStore& store,
                      boost::asio::any_io_executor workers) {
  const std::pair<const char*, Op> ops[] = {
      {"get", [](KeyValueStore& s, const Json& a,
                 const std::string& p) { return s.get(p, requireStringArg(a, "key")); }},
      {"set",
       [](KeyValueStore& s, const Json& a, const std::string& p) {
         // A missing "value" is passed to the store as JSON null.
         s.set(p, requireStringArg(a, "key"), a.value("value", Json()));
         return Json();
       }},
      {"delete",
       [](KeyValueStore& s, const Json& a, const std::string& p) {
         return Json(s.remove(p, requireStringArg(a, "key")));
       }},
      {"has", [](KeyValueStore& s, const Json& a,
                 const std::string& p) { return Json(s.has(p, requireStringArg(a, "key"))); }},
      {"save",
       [](KeyValueStore& s, const Json&, const std::string& p) {
         s.save(p);
         return Json();
       }},
      {"load",
       [](KeyValueStore& s, const Json&, const std::string& p) {
         s.load(p);
         return Json();
       }},
      {"clear",
       [](KeyValueStore& s, const Json&, const std::string& p) {
         s.clear(p);
         return Json();
       }},
      {"reset",
       [](KeyValueStore& s, const Json&, const std::string& p) {
         s.reset(p);
         return Json();
       }},
      {"keys", [](KeyValueStore& s, const Json&, const std::string& p) { return Json(s.keys(p)); }},
      {"values",
       [](KeyValueStore& s, const Json&, const std::string& p) { return Json(s.values(p)); }},
      {"entries",
       [](KeyValueStore& s, const Json&, const std::string& p) {
         Json out = Json::array();
         // Each entry becomes a two-element array, so the page receives [[key, value], ...].
         for (auto& [k, v] : s.entries(p)) out.push_back(Json::array({k, v}));
         return out;
       }},
      {"length",
       [](KeyValueStore& s, const Json&, const std::string& p) { return Json(s.length(p)); }},
  };
  for (const auto& [name, op] : ops) {
    router.addCommand(std::string("plugin:store|") + name,
                      [&store, workers, op](Json args) -> boost::asio::awaitable<CommandResult> {
                        try {
                          std::string path = requireStringArg(args, "path");
                          // The lambda captures by reference; args and path live in the coroutine
                          // frame, which stays alive until runOn resumes it.
                          Json result = co_await runOn(workers, [&store, &op, &args, &path] {
                            return op(store, args, path);
                          });
                          co_return CommandResult::success(std::move(result));
                        } catch (const std::exception& e) {
                          co_return CommandResult::failure(std::string(e.what()));
                        }
                      });
  }
}

}  // namespace corvo::host
