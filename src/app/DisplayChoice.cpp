#include "app/DisplayChoice.h"

#include "platform/Messages.h"
#include "platform/x11/X11Display.h"
// The build may leave out the Wayland layers (LIAISON_WAYLAND, LIAISON_GNOME,
// LIAISON_KDE).
#if LIAISON_WAYLAND
#include "platform/wlroots/WaylandSession.h"
#include "platform/wlroots/WlrootsDisplay.h"
#endif
#if LIAISON_GNOME
#include "platform/mutter/MutterDisplay.h"
#endif
#if LIAISON_KDE
#include "platform/kde/KdeDisplay.h"
#endif

namespace liaison {

#if LIAISON_WAYLAND
namespace {

struct DisplayFamily {
  const char* name;  // shown in reports, e.g. "wlroots", "GNOME", "KDE"
  // The family's display layer when it serves this session; null with `error`
  // left empty when it does not; null with `error` set when it does but
  // cannot be used.
  std::unique_ptr<IDisplay> (*open)(std::string& error);
};

// The Wayland families that the program serves, in the order they are tried:
// a compositor that offers the ways of several is served by the first. KDE
// comes before GNOME: whether KWin serves the session is read from the
// globals that the wlroots layer has listed, at no cost, whereas GNOME's
// question loads libsystemd and asks the session bus (milliseconds on every
// Plasma start). No compositor answers both, so the order changes no choice.
constexpr DisplayFamily kWaylandFamilies[] = {
    {"wlroots", &OpenWlrootsDisplay},
#if LIAISON_KDE
    {"KDE", &OpenKdeDisplay},
#endif
#if LIAISON_GNOME
    {"GNOME", &OpenMutterDisplay},
#endif
};

}  // namespace

#endif

std::unique_ptr<IDisplay> ChooseDisplay(std::string& error, void (*lost)(std::string_view reason)) {
  error.clear();
#if !LIAISON_WAYLAND
  // X (or Xwayland) in every session.
  return X11Display::Open(error, lost);
#else
  std::string socket;
  if (!WaylandCompositorAnswers(socket)) return X11Display::Open(error, lost);
  for (const DisplayFamily& family : kWaylandFamilies) {
    std::string problem;
    auto display = family.open(problem);
    if (display) return display;
    if (!problem.empty()) {
      error = Tr("{1} display layer: {2}", {family.name, problem});
      return nullptr;
    }
  }
  error =
      Tr("this Wayland compositor (\"{1}\") offers no way to change the monitor's mode that "
         "Liaison knows; through Xwayland a change would only pretend, so Liaison changes "
         "nothing and starts nothing",
         {socket});
  return nullptr;
#endif
}

}  // namespace liaison
