#include "app/DisplayChoice.h"

#include "platform/x11/X11Display.h"
// The build may leave out the Wayland layers (LIAISON_WAYLAND, LIAISON_GNOME).
#if LIAISON_WAYLAND
#include "platform/wlroots/WaylandSession.h"
#include "platform/wlroots/WlrootsDisplay.h"
#endif
#if LIAISON_GNOME
#include "platform/mutter/MutterDisplay.h"
#endif

namespace liaison {

#if LIAISON_WAYLAND
namespace {

constexpr DisplayFamily kWaylandFamilies[] = {
    {"wlroots", &liaison::OpenWlrootsDisplay},
#if LIAISON_GNOME
    {"GNOME", &liaison::OpenMutterDisplay},
#endif
};

}  // namespace

std::span<const DisplayFamily> WaylandFamilies() {
  return kWaylandFamilies;
}
#else
std::span<const DisplayFamily> WaylandFamilies() {
  return {};
}
#endif

std::unique_ptr<IDisplay> ChooseDisplay(std::string& error) {
  error.clear();
#if !LIAISON_WAYLAND
  // X (or Xwayland) in every session.
  return X11Display::Open(error);
#else
  std::string socket;
  if (!WaylandCompositorAnswers(socket)) return X11Display::Open(error);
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
#endif
}

}  // namespace liaison
