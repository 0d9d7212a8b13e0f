/*
 * Builds the main window: a web view with its own context and the asset scheme, the page transport
 * and the file-drop reporter, wrapped in resize strips inside an undecorated application window.
 * The view's button presses are remembered so startDragging can begin a move from the latest one.
 * When GTK destroys the window, onDestroy detaches the page and nulls the pointers. After that
 * every window command returns the closed failure, and the destructor has nothing to destroy.
 */
#include "platform/gtk/main_window.hpp"

#include "host/app_config.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/edge_resize.hpp"
#include "platform/gtk/frame_treatment.hpp"
#include "platform/gtk/window_icon.hpp"

namespace corvo::platform {

using host::BuildConfig;
using host::CommandResult;

MainWindow::MainWindow(GtkApplication* app, HostContext& ctx)
    : ctx_(ctx), context_(adoptObject(webkit_web_context_new())) {
  // The scheme must be known, and trusted, before the view's first request.
  registerAssetScheme(context_.get(), ctx.assets);
  auto content = adoptObject(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The copy buttons of code blocks write the clipboard from script.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  transport_ = std::make_shared<PageTransport>(ctx.bridge, ctx.pageScript);
  transport_->install(view_);
  // The lambda holds the bridge by reference, so ctx.bridge must outlive the reporter.
  drops_ = std::make_unique<FileDropReporter>([&bridge = ctx.bridge](corvo::Json payload) {
    bridge.emit(kFileDropEvent, std::move(payload));
  });
  drops_->attach(view_);
  // onPress only records and returns FALSE, so the page still receives every press.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(onPress), this);

  window_ = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, BuildConfig::kWindowTitle);
  gtk_window_set_default_size(window, BuildConfig::kWindowWidth, BuildConfig::kWindowHeight);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  auto icon = adoptObject(createWindowIcon());
  gtk_window_set_icon(window, icon.get());
  // The overlay is the window's only child; the view sits inside it, under the strips.
  gtk_container_add(GTK_CONTAINER(window_), wrapWithResizeEdges(window, GTK_WIDGET(view_)));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  applyFrameTreatment(window);
}

MainWindow::~MainWindow() {
  // window_ is null once the destroy signal has run, so a window GTK already destroyed is not
  // destroyed again.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void MainWindow::show() {
  webkit_web_view_load_uri(view_, kEntryUri);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // The page goes with the window: nothing may reach the view from now on.
  w->transport_->detach();
  w->drops_.reset();
  g_signal_handlers_disconnect_by_data(w->view_, w);
  // Nulling window_ is what makes isOpen false, and it is what every command checks.
  w->window_ = nullptr;
  w->view_ = nullptr;
}

gboolean MainWindow::onPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  // Only single presses are stored; a double click's extra event leaves the earlier press in
  // place.
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<MainWindow*>(self)->lastPress_ =
        Press{event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

CommandResult MainWindow::closed() const { return CommandResult::failure("window main is closed"); }

CommandResult MainWindow::minimize() {
  if (!isOpen()) return closed();
  gtk_window_iconify(GTK_WINDOW(window_));
  return CommandResult::success();
}

CommandResult MainWindow::close() {
  if (!isOpen()) return closed();
  gtk_window_close(GTK_WINDOW(window_));
  return CommandResult::success();
}

CommandResult MainWindow::toggleMaximize() {
  if (!isOpen()) return closed();
  GtkWindow* window = GTK_WINDOW(window_);
  // The choice follows the current state: a maximised window is restored, and any other is
  // maximised.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return CommandResult::success();
}

CommandResult MainWindow::startDragging() {
  if (!isOpen()) return closed();
  // If the page asks for a move before any button press reached the view, there is no position or
  // time to start from, so the call fails.
  if (!lastPress_) return CommandResult::failure("no button press to start a move from");
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(lastPress_->button),
                             static_cast<gint>(lastPress_->xRoot),
                             static_cast<gint>(lastPress_->yRoot), lastPress_->time);
  return CommandResult::success();
}

}  // namespace corvo::platform
