// Display modes on a compositor built on wlroots (sway and others), through
// its output management interface (zwlr_output_manager_v1). The display is
// the first enabled output in the compositor's list (the interface marks no
// output primary); its colour depth is 32 bits per pixel, the compositor's
// pixel format. Every wait for the compositor is bounded.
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
