// The frame treatment of the frameless window, applied once after the window is created.
#pragma once

#include <gtk/gtk.h>

namespace corvo::platform {

// Deliberately does nothing. The treatment extends the system-drawn frame one pixel into the
// client area so the compositor of the original desktop platform draws its drop shadow
// around an undecorated window. X11 and Wayland have no such call: whether an undecorated
// window gets a shadow is the compositor's own choice, and nothing the program asks for.
// The step stays so start-up keeps its order.
void applyFrameTreatment(GtkWindow* window);

}  // namespace corvo::platform
