/*
 * Implements protected storage on libsecret's synchronous password calls, using one item found,
 * stored and cleared by the attribute item with the value kItem. Each call reports failure through
 * a GError, which fail wraps into a ProtectedStorageError while freeing the GError.
 */
#include "session/secret_service_storage.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "host/app_config.hpp"

namespace corvo::session {

namespace {

const SecretSchema* schema() {
  // The schema is static so it outlives every call. Its attribute list ends with a null-named
  // entry that terminates it.
  static const SecretSchema s = {
      host::BuildConfig::kIdentifier,
      SECRET_SCHEMA_NONE,
      {{"item", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

constexpr const char* kItem = "remembered-login";
constexpr const char* kLabel = "CorvoAI remembered login";

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// raw may be null when a call failed without a GError; the fallback text covers that case, and the
// owning pointer frees a non-null error before the throw leaves.
[[noreturn]] void fail(const char* what, GError* raw) {
  ErrorPtr err(raw);
  throw ProtectedStorageError(std::string(what) + ": " +
                              (err ? err->message : "the Secret Service did not answer"));
}

}  // namespace

std::optional<std::string> SecretServiceStorage::read() {
  GError* err = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &err, "item", kItem, nullptr);
  if (err != nullptr) fail("cannot read the remembered login", err);
  // No error and no password means no item is stored, which is not a failure.
  if (found == nullptr) return std::nullopt;
  std::string out(found);
  secret_password_free(found);  // wipes the copy in memory
  return out;
}

void SecretServiceStorage::write(const std::string& secret) {
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                           secret.c_str(), nullptr, &err, "item", kItem, nullptr);
  if (!ok || err != nullptr) fail("cannot remember the login", err);
}

void SecretServiceStorage::remove() {
  GError* err = nullptr;
  secret_password_clear_sync(schema(), nullptr, &err, "item", kItem, nullptr);
  if (err != nullptr) fail("cannot forget the remembered login", err);
}

}  // namespace corvo::session
