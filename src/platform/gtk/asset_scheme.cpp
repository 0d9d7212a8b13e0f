/*
 * Answers requests of the custom scheme from the asset table. The registered handler passes each
 * request to serve, which accepts only the localhost host, looks the path up, and finishes the
 * request with the asset's bytes and type or with a GIO error. isOwnPageUri tells the page's own
 * addresses apart by comparing prefixes.
 */
#include "platform/gtk/asset_scheme.hpp"

#include <gio/gio.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "host/logging.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace corvo::platform {

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// The failing paths of serve end here, so a refused request is still finished, with the reason as
// the error message.
void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, const host::AssetTable& assets) {
  const char* address = webkit_uri_scheme_request_get_uri(request);
  // An address GLib cannot parse yields a null pointer and is refused as not found, the same as a
  // foreign host.
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
  // Only one host exists under the scheme; anything else would be a second origin that the
  // bridge does not trust.
  if (!uri || g_strcmp0(g_uri_get_host(uri.get()), "localhost") != 0) {
    refuse(request, G_IO_ERROR_NOT_FOUND, std::string("no such page: ") + address);
    return;
  }
  std::optional<host::ServedAsset> asset;
  // A throwing lookup is logged and turned into a failed request, so the exception never leaves
  // the callback WebKit invokes.
  try {
    asset = assets.lookup(g_uri_get_path(uri.get()));
  } catch (const std::exception& e) {
    host::hostLog().error("asset {}: {}", address, e.what());
    refuse(request, G_IO_ERROR_FAILED, e.what());
    return;
  }
  if (!asset) {
    refuse(request, G_IO_ERROR_NOT_FOUND, std::string("not found: ") + address);
    return;
  }
  // g_bytes_new copies the body, so the stream does not depend on the local asset once serve
  // returns.
  g_autoptr(GBytes) bytes = g_bytes_new(asset->body.data(), asset->body.size());
  auto stream = adoptObject(g_memory_input_stream_new_from_bytes(bytes));
  auto response = adoptObject(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->body.size())));
  // WebKit takes the charset from the parameters of the content type.
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, const host::AssetTable& assets) {
  webkit_web_context_register_uri_scheme(
      context, kAssetScheme,
      [](WebKitURISchemeRequest* request, gpointer table) {
        serve(request, *static_cast<const host::AssetTable*>(table));
      },
      const_cast<host::AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

bool isOwnPageUri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  std::string_view origin(kPageOrigin);
  return u.size() > origin.size() && u.substr(0, origin.size()) == origin &&
         u[origin.size()] == '/';
}

}  // namespace corvo::platform
