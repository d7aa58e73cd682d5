#include "platform/wlroots/WaylandSession.h"

#include <wayland-client.h>

#include <cstdlib>
#include <utility>

#include "platform/wlroots/WaylandLibrary.h"

namespace liaison {

namespace {

// Kept for the layer, which would otherwise connect a second time.
wl_display* g_connection = nullptr;

}  // namespace

bool WaylandCompositorAnswers(std::string& name) {
  // The client library would fall back to "wayland-0" without the variable:
  // a session that does not name a compositor has none.
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  name.assign(socket != nullptr ? socket : "");
  if (name.empty()) return false;
  // Without the client library the question stays open: the display layer
  // says why it cannot be used.
  std::string error;
  if (!LoadWaylandLibrary(error)) return true;
  if (g_connection == nullptr) g_connection = wl_display_connect(nullptr);
  return g_connection != nullptr;
}

wl_display* TakeWaylandConnection() {
  return std::exchange(g_connection, nullptr);
}

}  // namespace liaison
