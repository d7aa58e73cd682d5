#include "app/DisplayChoice.h"

#include "platform/mutter/MutterDisplay.h"
#include "platform/wlroots/WaylandSession.h"
#include "platform/wlroots/WlrootsDisplay.h"
#include "platform/x11/X11Display.h"

namespace liaison {

namespace {

constexpr DisplayFamily kWaylandFamilies[] = {
    {"wlroots", &liaison::OpenWlrootsDisplay},
    {"GNOME", &liaison::OpenMutterDisplay},
};

}  // namespace

std::span<const DisplayFamily> WaylandFamilies() {
  return kWaylandFamilies;
}

std::unique_ptr<IDisplay> ChooseDisplay(std::string& error, void (*lost)(std::string_view reason)) {
  error.clear();
  std::string socket;
  if (!WaylandCompositorAnswers(socket)) return X11Display::Open(error, lost);
  for (const DisplayFamily& family : WaylandFamilies()) {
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
