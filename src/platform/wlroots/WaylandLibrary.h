// The Wayland client library is loaded on demand (WaylandLibrary.cpp): call
// LoadWaylandLibrary before any other Wayland call.
#pragma once

#include <string>

struct wl_interface;

namespace liaison {

// Loads the library once. False, with the reason in `error`, when it cannot.
bool LoadWaylandLibrary(std::string& error);

// Makes the requests of `interfaces` (another layer's generated code) known
// to the calls that hand them on; the wlroots interfaces and the core ones
// are known from the start. `interfaces` stays valid for the whole run.
void AddWaylandInterfaces(const wl_interface* const* interfaces, int count);

}  // namespace liaison
