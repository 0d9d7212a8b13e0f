// The bridge's GTK transport. Page -> native: a script message handler with reply, so each
// command's promise settles when the core thread answers. Native -> page: a call of
// window.__corvo.__receive evaluated in the top frame. Only our own top-frame page is heard
// and spoken to.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "host/bridge.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace corvo::platform {

class PageTransport : public std::enable_shared_from_this<PageTransport> {
 public:
  // The name under window.webkit.messageHandlers.
  static constexpr const char* kHandlerName = "corvo";

  PageTransport(host::Bridge& bridge, std::string pageScript);
  ~PageTransport();
  PageTransport(const PageTransport&) = delete;
  PageTransport& operator=(const PageTransport&) = delete;

  // Adds the document-start script and the message handler to the view's content manager and
  // attaches this page to the bridge. Call once, before the view loads anything.
  void install(WebKitWebView* view);

  // GTK thread only: hands one message to the page, if our own page is showing.
  void deliver(const std::string& text);

  // Stops hearing and speaking to the page; the view is going away.
  void detach();

 private:
  static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  gboolean handleMessage(JSCValue* value, WebKitScriptMessageReply* reply);

  // Defines window.__corvoTransport for the page bridge, for our own top frame only.
  std::string transportPrelude() const;

  host::Bridge& bridge_;
  std::string pageScript_;
  // A secret only our top-frame document learns: a frame of another origin embedded in the
  // page can reach the message handler but cannot read it.
  std::string token_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  bool heardFirstMessage_ = false;
};

}  // namespace corvo::platform
