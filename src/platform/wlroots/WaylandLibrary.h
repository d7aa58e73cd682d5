// The Wayland client library is loaded on demand (WaylandLibrary.cpp): call
// LoadWaylandLibrary before any other Wayland call.
#pragma once

#include <string>

namespace liaison {

// Loads the library once. False, with the reason in `error`, when it cannot.
bool LoadWaylandLibrary(std::string& error);

}  // namespace liaison
