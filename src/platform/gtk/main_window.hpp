// The window "main": a frameless GTK window whose whole content is the web view showing our
// own page, with the window operations the page asks for. GTK thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "host/command_router.hpp"
#include "platform/backend.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_transport.hpp"

namespace corvo::platform {

class MainWindow {
 public:
  // Builds the window and its view, ready to show; nothing loads yet.
  MainWindow(GtkApplication* app, HostContext& ctx);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Starts loading the entry document and shows the window, focused.
  void show();

  // False once the window was closed, by the page, the desktop or a signal.
  bool isOpen() const { return window_ != nullptr; }

  host::CommandResult minimize();
  host::CommandResult close();
  host::CommandResult toggleMaximize();
  // A system move from the last button press on the page, with its button, position and time.
  host::CommandResult startDragging();

 private:
  struct Press {
    guint button;
    gdouble xRoot;
    gdouble yRoot;
    guint32 time;
  };

  static gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  host::CommandResult closed() const;

  HostContext& ctx_;
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;    // held by GTK's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // a child of window_
  std::shared_ptr<PageTransport> transport_;
  std::unique_ptr<FileDropReporter> drops_;
  std::optional<Press> lastPress_;
};

}  // namespace corvo::platform
