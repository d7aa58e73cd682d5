// Which display layer a run of the Linux program uses. On a Wayland desktop
// (WAYLAND_DISPLAY set and its compositor answering) the compositor's own way
// of listing and setting output modes, from the families below in order; X
// programs there see only Xwayland's picture of the monitor. Otherwise XRandR
// on the X server of DISPLAY.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace liaison {

struct DisplayFamily {
  const char* name;  // shown in reports, e.g. "wlroots", "GNOME"
  // The family's display layer when it serves this session; null with `error`
  // left empty when it does not; null with `error` set when it does but
  // cannot be used.
  std::unique_ptr<liaison::IDisplay> (*open)(std::string& error);
};

// The Wayland families that the program serves, in the order they are tried.
std::span<const DisplayFamily> WaylandFamilies();

// The display layer of this session, or null with the report in `error`.
// `lost` takes the reason when the layer loses its window system, which
// ends the run at once.
std::unique_ptr<IDisplay> ChooseDisplay(std::string& error, void (*lost)(std::string_view reason));

}  // namespace liaison
