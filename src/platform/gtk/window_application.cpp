#include "platform/gtk/window_application.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "host/app_config.hpp"
#include "host/logging.hpp"
#include "platform/gtk/window_commands.hpp"

namespace corvo::platform {

namespace {

GtkApplication* newApplication(GApplicationFlags uniqueness) {
  return gtk_application_new(
      host::BuildConfig::kIdentifier,
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | uniqueness));
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

WindowApplication::WindowApplication(HostContext& ctx) : ctx_(ctx) {
  // Without a session bus there is nobody to forward to. GLib would otherwise try to start a
  // bus of its own for the display; the process runs as an independent instance instead.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const bool haveBus = bus != nullptr && *bus != '\0';
  // Alone and without a display this process would be the running instance, and GTK would end
  // it on start-up with a message of its own. (A second launch needs no display: it only hands
  // its arguments over the bus.)
  if (!haveBus && !hasDisplay()) {
    throw std::runtime_error("no display to show the window on (use --headless)");
  }
  app_ =
      adoptObject(newApplication(haveBus ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
  if (haveBus) {
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
      host::hostLog().warn("single instance unavailable ({}); running as an independent instance",
                           error != nullptr ? error->message : "unknown error");
      app_ = adoptObject(newApplication(G_APPLICATION_NON_UNIQUE));
    }
  }
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(onCommandLine), this);
  signalSources_[0] = g_unix_signal_add(SIGINT, onSignal, this);
  signalSources_[1] = g_unix_signal_add(SIGTERM, onSignal, this);
}

WindowApplication::~WindowApplication() {
  for (guint source : signalSources_) {
    if (source != 0) g_source_remove(source);
  }
  // Removing the watches restores the default action, which would end the process at once;
  // it is on its way out anyway, and a second signal must not cut the exit save short.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  window_.reset();
  g_signal_handlers_disconnect_by_data(app_.get(), this);
}

int WindowApplication::run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(app_.get()), static_cast<int>(args.size()), argv.data());
  // Closed by a signal, the window may still be standing: take it down with its web processes.
  window_.reset();
  return status;
}

int WindowApplication::onCommandLine(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* app = static_cast<WindowApplication*>(self);
  if (g_application_command_line_get_is_remote(line)) {
    app->forwardLaunch(line);
    return 0;
  }
  if (app->window_) return 0;
  app->window_ = std::make_shared<MainWindow>(app->app_.get(), app->ctx_);
  // Registered before the page loads, so its first command finds them.
  addWindowCommands(app->ctx_.router, app->window_);
  app->window_->show();
  return 0;
}

void WindowApplication::forwardLaunch(GApplicationCommandLine* line) {
  gint argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(line, &argc);
  corvo::Json args = corvo::Json::array();
  for (gint i = 0; i < argc; ++i) args.push_back(argv[i]);
  const char* cwd = g_application_command_line_get_cwd(line);
  corvo::Json payload = corvo::Json::object();
  payload["args"] = std::move(args);
  payload["cwd"] = cwd != nullptr ? cwd : "";
  // The running window stays where it is: it is neither raised nor focused.
  ctx_.bridge.emit(kSingleInstanceEvent, std::move(payload));
}

gboolean WindowApplication::onSignal(gpointer self) {
  auto* app = static_cast<WindowApplication*>(self);
  host::hostLog().info("signal received, closing the window");
  if (app->window_ && app->window_->isOpen()) {
    app->window_->close();
  } else {
    g_application_quit(G_APPLICATION(app->app_.get()));
  }
  return G_SOURCE_CONTINUE;
}

int runWindow(HostContext& ctx, const std::vector<std::string>& args) {
  WindowApplication app(ctx);
  return app.run(args);
}

}  // namespace corvo::platform
