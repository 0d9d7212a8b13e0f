// The baseline of the window benchmark: about the least a GTK + WebKitGTK program does to
// show a static page in a 1000 x 700 window and hear one message from it. It prints
// "baseline: first page message" on stderr when the page's script message arrives.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>baseline</title></head>
<body><h1>Baseline</h1><p>A static page.</p>
<script>window.webkit.messageHandlers.baseline.postMessage('loaded');</script>
</body></html>)";

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::fputs("baseline: first page message\n", stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::baseline", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "baseline");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
