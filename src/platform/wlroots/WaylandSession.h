// Whether the session has a Wayland compositor: WAYLAND_DISPLAY is set and a
// connection to it is accepted.
#pragma once

#include <string>

struct wl_display;

namespace liaison {

// True when the compositor named by WAYLAND_DISPLAY accepts a connection,
// or when WAYLAND_DISPLAY is set and the Wayland client library is missing.
// `name` gets WAYLAND_DISPLAY's value (empty when it is not set), for
// reports.
bool WaylandCompositorAnswers(std::string& name);

// The connection that WaylandCompositorAnswers opened to ask, for the layer
// that talks to the compositor; null when there is none or it was taken.
// The taker disconnects it.
wl_display* TakeWaylandConnection();

}  // namespace liaison
