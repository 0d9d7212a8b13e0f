// The custom scheme the page is served from: every corvo://localhost/ request is answered
// from the embedded asset table, so the window needs neither files on disk nor a server.
#pragma once

#include <webkit2/webkit2.h>

#include "host/asset_table.hpp"

namespace corvo::platform {

inline constexpr const char* kAssetScheme = "corvo";
inline constexpr const char* kPageOrigin = "corvo://localhost";
inline constexpr const char* kEntryUri = "corvo://localhost/";

// Registers the scheme on `context` as secure (so the page is a secure context: clipboard,
// module workers) and CORS-enabled. Must run before the first load; `assets` must outlive
// the context.
void registerAssetScheme(WebKitWebContext* context, const host::AssetTable& assets);

// True for an address of our own page (the origin followed by a path).
bool isOwnPageUri(const char* uri);

}  // namespace corvo::platform
