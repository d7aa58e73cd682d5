#include "platform/wlroots/WaylandSession.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/wlroots/WaylandLibrary.h"

namespace liaison {

namespace {

// Kept for the layer, which would otherwise connect a second time.
wl_display* g_connection = nullptr;
// The compositor's globals, once listed.
bool g_listed = false;
std::vector<std::string> g_globals;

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

void GiveBackWaylandConnection(wl_display* connection) {
  if (g_connection != nullptr && g_connection != connection) wl_display_disconnect(g_connection);
  g_connection = connection;
}

void NoteWaylandGlobal(std::string_view interface) {
  g_listed = true;
  if (std::find(g_globals.begin(), g_globals.end(), interface) == g_globals.end()) {
    g_globals.emplace_back(interface);
  }
}

bool WaylandGlobalsListed() {
  return g_listed;
}

bool WaylandGlobalOffered(std::string_view interface) {
  return std::find(g_globals.begin(), g_globals.end(), interface) != g_globals.end();
}

}  // namespace liaison
