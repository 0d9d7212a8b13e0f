#include "platform/gtk/file_drop.hpp"

#include <cstring>

namespace corvo::platform {

FileDropReporter::~FileDropReporter() {
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void FileDropReporter::attach(WebKitWebView* view) {
  view_ = GTK_WIDGET(view);
  // Connected normally, these run before the view's own handlers, which still get the drag.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(onData), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(onDrop), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onPolicy), this);
}

void FileDropReporter::onData(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data,
                              guint, guint, gpointer self) {
  auto* reporter = static_cast<FileDropReporter*>(self);
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  reporter->drag_ = drag;
  reporter->paths_.clear();
  for (char** uri = uris; *uri != nullptr; ++uri) {
    g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) reporter->paths_.emplace_back(path);
  }
  if (reporter->dropPending_) reporter->report();
}

gboolean FileDropReporter::onDrop(GtkWidget*, GdkDragContext* drag, gint, gint, guint,
                                  gpointer self) {
  auto* reporter = static_cast<FileDropReporter*>(self);
  if (reporter->drag_ == drag && !reporter->paths_.empty()) {
    reporter->report();
  } else {
    reporter->drag_ = drag;
    reporter->paths_.clear();
    reporter->dropPending_ = true;
  }
  return FALSE;
}

void FileDropReporter::report() {
  dropPending_ = false;
  if (paths_.empty()) return;
  emit_(corvo::Json{{"paths", paths_}});
  paths_.clear();
  drag_ = nullptr;
}

gboolean FileDropReporter::onPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A web view may answer a file dropped on a page that does not take it by opening the file
  // (WebKitGTK 2.50 does not, but nothing promises it). The product never shows local files,
  // so such a navigation is refused and a drop changes nothing.
  if (uri != nullptr && g_str_has_prefix(uri, "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace corvo::platform
