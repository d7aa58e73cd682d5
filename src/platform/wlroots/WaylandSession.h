// Whether the session has a Wayland compositor: WAYLAND_DISPLAY is set and a
// connection to it is accepted.
#pragma once

#include <string>
#include <string_view>

struct wl_display;

namespace liaison {

// True when the compositor named by WAYLAND_DISPLAY accepts a connection,
// or when WAYLAND_DISPLAY is set and the Wayland client library is missing.
// `name` gets WAYLAND_DISPLAY's value (empty when it is not set), for
// reports.
bool WaylandCompositorAnswers(std::string& name);

// The connection that WaylandCompositorAnswers opened to ask, for the layer
// that talks to the compositor; null when there is none or it was taken.
// The taker disconnects it, or gives it back.
wl_display* TakeWaylandConnection();

// A layer that took the connection and found that the compositor is not of
// its family gives it back for the next one, its own objects on it
// destroyed, rather than have the next one connect again.
void GiveBackWaylandConnection(wl_display* connection);

// The names of the compositor's globals, as the first layer that listed
// them noted each (NoteWaylandGlobal), so that the next layers need not ask
// again: whether they were listed, and whether `interface` is among them.
void NoteWaylandGlobal(std::string_view interface);
bool WaylandGlobalsListed();
bool WaylandGlobalOffered(std::string_view interface);

}  // namespace liaison
