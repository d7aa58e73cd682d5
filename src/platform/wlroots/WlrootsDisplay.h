// Display modes on a compositor built on wlroots (sway and others), through
// its output management interface (zwlr_output_manager_v1). The display is
// the output on which new windows open: sway's focused output, as its
// control socket (SWAYSOCK) tells, else the first output in the compositor's
// order of wl_output globals that is on (the interface marks no output
// primary). Its mode is the size that clients see, the logical one (the
// device's pixels over the output's scale); its colour depth is 32 bits per
// pixel, the compositor's pixel format. A switch sets scale 1 with the new
// mode and moves the outputs to the right of the display and below it by the
// change of size; the scale that it replaced is kept in the user's state
// folder ($XDG_STATE_HOME/liaison/outputs) for the switch back. Every wait
// for the compositor is bounded.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace liaison {

// Connects to the compositor of WAYLAND_DISPLAY and reads its outputs.
// Returns the layer when the compositor offers output management; null with
// `error` left empty when no compositor answers or it does not offer it;
// null with `error` set when it does but cannot be used (no enabled output,
// no answer in time).
std::unique_ptr<IDisplay> OpenWlrootsDisplay(std::string& error);

}  // namespace liaison
