// The headless transport's part of the page: a prelude that carries bridge messages over the
// WebSocket at /bridge, put with the page bridge script at the very start of every HTML
// document so that both run before any script of the page.
#pragma once

#include <string>
#include <string_view>

namespace corvo::platform {

// Defines window.__corvoTransport for the page bridge script (top frame only).
const std::string& headlessTransportPrelude();

// Returns `html` with `script` as an inline <script> right after the opening <head> tag (else
// after <html>, else after the doctype, else at the very start).
std::string injectPageScript(std::string_view html, std::string_view script);

}  // namespace corvo::platform
