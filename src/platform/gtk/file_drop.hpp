// Files dropped onto the window are reported to the page as the event "window://file-drop"
// with {paths}; a drop changes nothing else (the view does not navigate to the file).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "host/json.hpp"

namespace corvo::platform {

inline constexpr const char* kFileDropEvent = "window://file-drop";

class FileDropReporter {
 public:
  using Emit = std::function<void(corvo::Json payload)>;

  explicit FileDropReporter(Emit emit) : emit_(std::move(emit)) {}
  ~FileDropReporter();
  FileDropReporter(const FileDropReporter&) = delete;
  FileDropReporter& operator=(const FileDropReporter&) = delete;

  // Watches the view's drags; the view must outlive this reporter or be destroyed first.
  void attach(WebKitWebView* view);

 private:
  static void onData(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                     guint, gpointer self);
  static gboolean onDrop(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer self);
  static gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer);
  void report();

  Emit emit_;
  GtkWidget* view_ = nullptr;
  // The web view asks for a drag's data while it hovers, and again on the drop: the files
  // are known from the first answer, and reported once the drop happens.
  GdkDragContext* drag_ = nullptr;  // compared only, never dereferenced
  std::vector<std::string> paths_;
  bool dropPending_ = false;
};

}  // namespace corvo::platform
