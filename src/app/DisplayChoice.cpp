#include "app/DisplayChoice.h"

#include "platform/mutter/MutterDisplay.h"
#include "platform/wlroots/WaylandSession.h"
#include "platform/wlroots/WlrootsDisplay.h"
#include "platform/x11/X11Display.h"

namespace liaison {

namespace {

struct DisplayFamily {
  const char* name;  // shown in reports, e.g. "wlroots", "GNOME"
  // The family's display layer when it serves this session; null with `error`
  // left empty when it does not; null with `error` set when it does but
  // cannot be used.
  std::unique_ptr<IDisplay> (*open)(std::string& error);
};

// The Wayland families that the program serves, in the order they are tried.
constexpr DisplayFamily kWaylandFamilies[] = {
    {"wlroots", &OpenWlrootsDisplay},
    {"GNOME", &OpenMutterDisplay},
};

}  // namespace

std::unique_ptr<IDisplay> ChooseDisplay(std::string& error, void (*lost)(std::string_view reason)) {
  error.clear();
  std::string socket;
  if (!WaylandCompositorAnswers(socket)) return X11Display::Open(error, lost);
  for (const DisplayFamily& family : kWaylandFamilies) {
    std::string problem;
    auto display = family.open(problem);
    if (display) return display;
    if (!problem.empty()) {
      error.assign(family.name).append(" display layer: ").append(problem);
      return nullptr;
    }
  }
  error.assign("this Wayland compositor (\"")
      .append(socket)
      .append(
          "\") offers no way to change the monitor's mode that Liaison knows; through "
          "Xwayland a change would only pretend, so Liaison changes nothing and starts nothing");
  return nullptr;
}

}  // namespace liaison
