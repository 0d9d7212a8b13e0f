// Resizing a window that has no system frame: thin input-only strips along the edges and
// corners of the content start a system resize when pressed, and show the matching cursor.
#pragma once

#include <gtk/gtk.h>

namespace corvo::platform {

// Returns an overlay holding `content` with the strips on top; add it to `window`. The strips
// step aside while the window is maximised or full screen, where resizing makes no sense.
GtkWidget* wrapWithResizeEdges(GtkWindow* window, GtkWidget* content);

}  // namespace corvo::platform
