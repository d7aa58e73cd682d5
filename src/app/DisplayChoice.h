// Which display layer a run of the Linux program uses. On a Wayland desktop
// (WAYLAND_DISPLAY set and its compositor answering) the compositor's own way
// of listing and setting output modes: a wlroots compositor's, else KDE
// Plasma's, else GNOME's; X programs there see only Xwayland's picture of the
// monitor. Otherwise XRandR on the X server of DISPLAY.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace liaison {

// The display layer of this session, or null with the report in `error`.
// `lost` takes the reason when the layer loses its window system, which
// ends the run at once.
std::unique_ptr<IDisplay> ChooseDisplay(std::string& error, void (*lost)(std::string_view reason));

}  // namespace liaison
