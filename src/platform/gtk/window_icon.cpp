/*
 * Draws the icon with cairo into an ARGB32 image surface and copies it into a GdkPixbuf. CairoPtr
 * frees the surface, context and pattern through one overloaded deleter.
 */
#include "platform/gtk/window_icon.hpp"

#include <cairo.h>
#include <gdk/gdk.h>

#include <memory>
#include <numbers>

namespace corvo::platform {

namespace {

struct CairoRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

template <typename T>
using CairoPtr = std::unique_ptr<T, CairoRelease>;

}  // namespace

GdkPixbuf* createWindowIcon() {
  CairoPtr<cairo_surface_t> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize));
  CairoPtr<cairo_t> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  constexpr double kPi = std::numbers::pi;
  // Corner radius: each arc is centred r inside a corner, e.g. the top-right arc centred at (25,
  // 7) sweeps from -π/2 to 0.
  constexpr double r = 7;
  constexpr double s = kIconSize;
  // A rounded tile in the product's blue with a white ring open to the right: a "C" mark.
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -kPi / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, kPi / 2);
  cairo_arc(cr, r, s - r, r, kPi / 2, kPi);
  cairo_arc(cr, r, r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  // A vertical gradient from y = 0 to y = 32, the full icon height.
  CairoPtr<cairo_pattern_t> fill(cairo_pattern_create_linear(0, 0, 0, s));
  cairo_pattern_add_color_stop_rgb(fill.get(), 0, 0.25, 0.55, 0.98);
  cairo_pattern_add_color_stop_rgb(fill.get(), 1, 0.10, 0.35, 0.85);
  cairo_set_source(cr, fill.get());
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // A radius-9 ring centred at (16, 16) drawn from π/4 to 7π/4 leaves a π/2 gap around angle 0,
  // the right side.
  cairo_arc(cr, s / 2, s / 2, 9, kPi / 4, 7 * kPi / 4);
  cairo_stroke(cr);
  // The context is released first; the surface stays alive until the copy below.
  context.reset();
  // The pixbuf is a separate copy, so the surface can be destroyed when this function returns.
  return gdk_pixbuf_get_from_surface(surface.get(), 0, 0, kIconSize, kIconSize);
}

}  // namespace corvo::platform
