// libsystemd's bus client (sd-bus) is loaded on demand (BusLibrary.cpp): call
// LoadBusLibrary before any other sd-bus call.
#pragma once

#include <string>

namespace liaison {

// The library's file name, as the dynamic loader looks it up.
inline constexpr const char kBusLibrary[] = "libsystemd.so.0";

// Loads the library once. False, with the reason in `error`, when it cannot
// be loaded or lacks a function that this layer calls.
bool LoadBusLibrary(std::string& error);

}  // namespace liaison
