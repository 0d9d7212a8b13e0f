/*
 * Lays eight input-only event boxes over the content in an overlay, one per edge and corner, each
 * tagged with its Strip under the key "corvo-strip". Entering a strip sets its cursor, and a
 * primary press starts the toplevel's resize drag from that strip's edge. A window-state handler
 * hides the tagged strips while the window is maximised or full screen and shows them again
 * otherwise.
 */
#include "platform/gtk/edge_resize.hpp"

#include <array>

namespace corvo::platform {

namespace {

// Thin enough to leave the page usable, wide enough to hit.
constexpr int kEdgeWidth = 5;
constexpr int kCornerSize = 12;

// A width or height of -1 leaves that side unrequested, so with FILL alignment a north strip spans
// the whole width and is kEdgeWidth (5) pixels tall.
struct Strip {
  GdkWindowEdge edge;
  const char* cursor;
  GtkAlign halign;
  GtkAlign valign;
  int width;
  int height;
};

// Corners last: later overlay children lie on top, so a corner wins where it meets an edge.
constexpr std::array<Strip, 8> kStrips{{
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdgeWidth},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdgeWidth},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL, kEdgeWidth, -1},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL, kEdgeWidth, -1},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START, kCornerSize,
     kCornerSize},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START, kCornerSize,
     kCornerSize},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END, kCornerSize,
     kCornerSize},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END, kCornerSize,
     kCornerSize},
}};

// Only valid for boxes tagged in wrapWithResizeEdges; the tag points into kStrips, which is static
// and so outlives every box.
const Strip& stripOf(GtkWidget* widget) {
  return *static_cast<const Strip*>(g_object_get_data(G_OBJECT(widget), "corvo-strip"));
}

gboolean onEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
  // The event's window is the strip's own input window: its cursor shows only over the strip.
  g_autoptr(GdkCursor) cursor =
      gdk_cursor_new_from_name(gtk_widget_get_display(widget), stripOf(widget).cursor);
  gdk_window_set_cursor(event->window, cursor);
  return FALSE;
}

gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // Double and triple clicks arrive with other event types and are ignored, as are non-primary
  // buttons; FALSE lets them propagate.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(toplevel)) return FALSE;
  // The root coordinates and event time tell the window manager where the drag begins and which
  // user action started it.
  gtk_window_begin_resize_drag(GTK_WINDOW(toplevel), stripOf(widget).edge,
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // TRUE marks the press as handled once the resize is under way.
  return TRUE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  const bool fixedSize =
      (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* c = children; c != nullptr; c = c->next) {
    auto* child = static_cast<GtkWidget*>(c->data);
    // The content, the overlay's main child, carries no tag and stays visible; only the strips are
    // toggled.
    if (g_object_get_data(G_OBJECT(child), "corvo-strip") != nullptr) {
      gtk_widget_set_visible(child, !fixedSize);
    }
  }
  return FALSE;
}

}  // namespace

GtkWidget* wrapWithResizeEdges(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Strip& strip : kStrips) {
    GtkWidget* box = gtk_event_box_new();
    // Input only: the page stays visible under the strip.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, strip.halign);
    gtk_widget_set_valign(box, strip.valign);
    gtk_widget_set_size_request(box, strip.width, strip.height);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
    // The const_cast only fits g_object_set_data's gpointer; stripOf reads the pointer back as
    // const.
    g_object_set_data(G_OBJECT(box), "corvo-strip", const_cast<Strip*>(&strip));
    g_signal_connect(box, "enter-notify-event", G_CALLBACK(onEnter), nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(onPress), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
  }
  // g_signal_connect_object disconnects the handler when the overlay is finalized, so the window
  // never calls it with a dead overlay.
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(onWindowState), overlay,
                          static_cast<GConnectFlags>(0));
  return overlay;
}

}  // namespace corvo::platform
