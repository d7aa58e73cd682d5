// Display modes on KDE Plasma's compositor (KWin), through its output device
// and output management interfaces (kde_output_device_v2,
// kde_output_management_v2). The display is the first output in Plasma's
// order of outputs (kde_output_order_v1: its primary one), else the first
// enabled output device. Its mode is the size that clients see, the logical
// one (the device's pixels over the output's scale); its colour depth is 32
// bits per pixel. A switch takes one of the modes that the device lists,
// sets scale 1 and moves the outputs to the right of the display and below
// it by the change of size, all in one configuration; the scale that it
// replaced is kept in the user's state folder for the switch back, as on a
// wlroots compositor. Every wait for the compositor is bounded.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace liaison {

// Connects to the compositor of WAYLAND_DISPLAY and reads its output
// devices. Returns the layer when the compositor offers KDE's output
// management; null with `error` left empty when no compositor answers or it
// does not offer it; null with `error` set when it does but cannot be used
// (no enabled output, no answer in time).
std::unique_ptr<IDisplay> OpenKdeDisplay(std::string& error);

}  // namespace liaison
