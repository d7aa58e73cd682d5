// Whether the session has a Wayland compositor: WAYLAND_DISPLAY is set and a
// connection to it is accepted.
#pragma once

#include <string>

namespace liaison {

// True when the compositor named by WAYLAND_DISPLAY accepts a connection,
// or when WAYLAND_DISPLAY is set and the Wayland client library is missing.
// `name` gets WAYLAND_DISPLAY's value (empty when it is not set), for
// reports.
bool WaylandCompositorAnswers(std::string& name);

}  // namespace liaison
