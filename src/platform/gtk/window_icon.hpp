// The window's icon, drawn in code at the 32 x 32 RGBA size the desktop shows it at, so
// no image file has to ship beside the program.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace corvo::platform {

inline constexpr int kIconSize = 32;

// A new reference; the caller owns it.
GdkPixbuf* createWindowIcon();

}  // namespace corvo::platform
