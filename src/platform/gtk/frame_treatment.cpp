/*
 * Supplies the frame-treatment step of window start-up, with an empty body.
 */
#include "platform/gtk/frame_treatment.hpp"

namespace corvo::platform {

void applyFrameTreatment(GtkWindow*) {}

}  // namespace corvo::platform
