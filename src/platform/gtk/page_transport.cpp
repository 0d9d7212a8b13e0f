/*
 * Connects a WebKit view to the host bridge in both directions. install adds a document-start
 * script that gives the page a posting function carrying this transport's random token, registers
 * a message handler that can reply, and gives the bridge a send callback that moves each outgoing
 * text onto the GTK thread. Incoming messages pass handleMessage, which checks the view's URI, the
 * message's shape and the token before passing the text to the bridge with a reply callback.
 * Outgoing text reaches the page through deliver as an evaluated script call. install needs the
 * transport to be owned by a shared_ptr, and detach, which the destructor also runs, undoes the
 * bridge attachment and the signal connection.
 */
#include "platform/gtk/page_transport.hpp"

#include <spdlog/spdlog.h>

#include <random>

#include "host/json.hpp"
#include "host/logging.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_dispatch.hpp"

namespace corvo::platform {

namespace {

// Four draws from std::random_device, each printed as at least 8 zero-padded hex digits, are
// joined into one token.
std::string randomToken() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", source());
  return token;
}

// ORs together the XOR of every byte pair, so the loop runs the full length wherever a mismatch
// occurs; only a length difference returns early.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Returns an empty string when the property is absent or not a string; a missing token then fails
// against the 32-character token_ on length alone.
std::string stringProperty(JSCValue* object, const char* name) {
  auto property = adoptObject(jsc_value_object_get_property(object, name));
  if (!property || !jsc_value_is_string(property.get())) return {};
  g_autofree char* text = jsc_value_to_string(property.get());
  return text;
}

// A pending reply must be answered and released on the GTK thread, although the bridge may
// drop its copies of the answer callback on the core thread.
struct PendingReply {
  ScriptReplyPtr reply;
  GObjectPtr<JSCContext> context;
};

// Does not delete in place: the pointer moves into a unique_ptr captured by an empty GTK task, so
// the reply and context are released when that task is destroyed on the GTK thread.
struct ReleaseOnGtk {
  void operator()(PendingReply* p) const {
    invokeOnGtk([owned = std::unique_ptr<PendingReply>(p)] {});
  }
};

// Takes its own references to the reply and the value's context so both outlive this signal
// emission.
std::shared_ptr<PendingReply> holdReply(WebKitScriptMessageReply* reply, JSCValue* value) {
  std::unique_ptr<PendingReply, ReleaseOnGtk> pending(
      std::make_unique<PendingReply>(ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                                     retainObject(jsc_value_get_context(value)))
          .release());
  // Converting to shared_ptr keeps ReleaseOnGtk as the deleter, so whichever thread drops the last
  // copy, the release is posted to GTK.
  return pending;
}

}  // namespace

PageTransport::PageTransport(host::Bridge& bridge, std::string pageScript)
    : bridge_(bridge), pageScript_(std::move(pageScript)), token_(randomToken()) {}

PageTransport::~PageTransport() { detach(); }

// Returns early when never installed or already detached, so a second call, or the destructor
// after an explicit detach, does nothing.
void PageTransport::detach() {
  if (!view_) return;
  bridge_.detachPage();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  content_.reset();
  view_.reset();
}

// The same token is built into the injected script once, so every page load in this view receives
// the same token.
std::string PageTransport::transportPrelude() const {
  // Another page the window may have navigated to gets no transport, and so no bridge.
  return fmt::format(
      "(() => {{\n"
      "  if (window.top !== window || location.protocol !== '{}:' ||\n"
      "      location.host !== 'localhost') return;\n"
      "  const handler = window.webkit.messageHandlers.{};\n"
      "  const token = '{}';\n"
      "  window.__corvoTransport = {{ post: (text) => handler.postMessage({{ token, text }}) }};\n"
      "}})();\n",
      kAssetScheme, kHandlerName, token_);
}

void PageTransport::install(WebKitWebView* view) {
  view_ = retainObject(view);
  content_ = retainObject(webkit_web_view_get_user_content_manager(view));
  // The prelude comes first in one source, so pageScript_ runs after window.__corvoTransport is
  // defined on allowed pages.
  const std::string source = transportPrelude() + pageScript_;
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
  // The detailed signal name limits onMessage to messages sent to kHandlerName.
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(onMessage), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_.get(), kHandlerName, nullptr)) {
    throw std::runtime_error("the bridge message handler could not be registered");
  }
  // The weak pointer makes a delivery queued after the transport is destroyed do nothing;
  // weak_from_this is empty unless a shared_ptr owns this object.
  std::weak_ptr<PageTransport> self = weak_from_this();
  bridge_.attachPage([self](std::string text) {
    invokeOnGtk([self, text = std::move(text)] {
      if (auto transport = self.lock()) transport->deliver(text);
    });
  });
}

gboolean PageTransport::onMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  return static_cast<PageTransport*>(self)->handleMessage(value, reply);
}

// Returns TRUE on both paths: the reply is answered here with an error, or later from the bridge's
// answer callback.
gboolean PageTransport::handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  const char* from = webkit_web_view_get_uri(view_.get());
  if (!isOwnPageUri(from) || !jsc_value_is_object(value) ||
      !sameSecret(stringProperty(value, "token"), token_)) {
    host::hostLog().warn("bridge: message refused from {}", from != nullptr ? from : "(no page)");
    webkit_script_message_reply_return_error_message(reply, "bridge message refused");
    return TRUE;
  }
  if (!heardFirstMessage_) {
    heardFirstMessage_ = true;
    // The window benchmark times start-up up to this line (CORVO_LOG=debug).
    spdlog::debug("bridge: first page message");
  }
  // The core thread's callback holds pending; the answer becomes a JavaScript string in the page's
  // own context, back on the GTK thread.
  std::shared_ptr<PendingReply> pending = holdReply(reply, value);
  bridge_.receive(stringProperty(value, "text"), [pending](std::string answer) {
    invokeOnGtk([pending, answer = std::move(answer)] {
      auto result = adoptObject(jsc_value_new_string(pending->context.get(), answer.c_str()));
      webkit_script_message_reply_return_value(pending->reply.get(), result.get());
    });
  });
  return TRUE;
}

void PageTransport::deliver(const std::string& text) {
  // Checks the URI again at delivery time, because the view may have navigated after the core
  // thread sent the text.
  if (!view_ || !isOwnPageUri(webkit_web_view_get_uri(view_.get()))) return;
  // A JSON string is a JavaScript string literal, so the text arrives unchanged.
  const std::string call =
      "window.__corvo && window.__corvo.__receive(" +
      corvo::Json(text).dump(-1, ' ', false, corvo::Json::error_handler_t::replace) + ")";
  // Nothing waits on the result: no cancellable and no callback are passed.
  webkit_web_view_evaluate_javascript(view_.get(), call.c_str(), static_cast<gssize>(call.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace corvo::platform
