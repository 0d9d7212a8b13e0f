// The GTK application around the window: one running instance per session bus, forwarding a
// second launch's arguments and working directory to it, and quitting on the window's close
// or on SIGINT/SIGTERM.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_window.hpp"

namespace corvo::platform {

inline constexpr const char* kSingleInstanceEvent = "single-instance";

class WindowApplication {
 public:
  explicit WindowApplication(HostContext& ctx);
  ~WindowApplication();
  WindowApplication(const WindowApplication&) = delete;
  WindowApplication& operator=(const WindowApplication&) = delete;

  // Runs until the window closes (or, in a second launch, until the running instance took
  // the arguments); returns the exit status.
  int run(const std::vector<std::string>& args);

 private:
  static int onCommandLine(GApplication*, GApplicationCommandLine* line, gpointer self);
  static gboolean onSignal(gpointer self);
  void forwardLaunch(GApplicationCommandLine* line);

  HostContext& ctx_;
  GObjectPtr<GtkApplication> app_;
  std::shared_ptr<MainWindow> window_;
  guint signalSources_[2] = {0, 0};
};

}  // namespace corvo::platform
