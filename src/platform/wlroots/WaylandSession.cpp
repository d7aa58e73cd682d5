#include "platform/wlroots/WaylandSession.h"

#include <wayland-client.h>

#include <cstdlib>

#include "platform/wlroots/WaylandLibrary.h"

namespace liaison {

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
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  wl_display_disconnect(display);
  return true;
}

}  // namespace liaison
