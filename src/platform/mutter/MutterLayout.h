// GNOME's monitor configuration as its display service describes it, and the
// choices the mutter layer makes on it: which monitor is "the display", its
// modes as a change chooses among them, and the whole layout to apply so that the
// other monitors keep their modes and still touch ours. Plain data: nothing
// here talks to the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayModes.h"
#include "display/OutputLayout.h"

namespace liaison::mutter {

struct Mode {
  std::string id;  // e.g. "1024x768@60.000": the name the service takes back
  std::int32_t width = 0;
  std::int32_t height = 0;
  double refresh = 0;  // hertz
  double preferred_scale = 1;
  std::vector<double> scales;  // the scales this mode supports
  bool current = false;
  bool preferred = false;
};

struct Monitor {
  std::string connector;  // e.g. "LVDS1"
  std::string vendor;
  std::string product;
  std::string serial;
  std::vector<Mode> modes;
  // The mode on show, or null when the monitor is off.
  const Mode* Current() const;
};

// A region of the desktop shown by one monitor, or by several that mirror it.
struct LogicalMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 1;
  std::uint32_t transform = 0;  // 0 normal, 1 to 3 rotated by 90° steps, 4 to 7 flipped
  bool primary = false;
  std::vector<std::string> connectors;
};

// How logical monitors measure their size: in logical pixels (the mode's
// size divided by the scale) or in the mode's own pixels.
enum class LayoutMode : std::uint32_t { kLogical = 1, kPhysical = 2 };

struct State {
  std::uint32_t serial = 0;
  std::vector<Monitor> monitors;
  std::vector<LogicalMonitor> logical_monitors;
  LayoutMode layout_mode = LayoutMode::kLogical;

  const Monitor* FindMonitor(const std::string& connector) const;
};

// "The display": the first lit monitor of the primary logical monitor, else
// of the first logical monitor that has one.
struct Display {
  const Monitor* monitor = nullptr;
  const LogicalMonitor* logical = nullptr;
  const Mode* mode = nullptr;  // current
};
std::optional<Display> FindDisplay(const State& state);

// True when the transform turns the picture by a quarter turn.
bool Sideways(std::uint32_t transform);

// The size a mode shows on the desktop under a transform.
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
Size SizeOnScreen(const Mode& mode, std::uint32_t transform);

// True when the two scales are the same one: they differ by less than the
// service's own fractional scales can tell apart.
bool SameScale(double a, double b);

// The size that a logical monitor showing `mode` under `transform` and
// `scale` takes in the layout, as mutter reckons it: in the logical layout
// mode the mode's size on screen divided by the scale, to the nearest whole
// number; in the physical one the mode's size on screen, whatever the scale.
// It is the size that the monitor's clients see.
Size LogicalSizeOf(const Mode& mode, std::uint32_t transform, double scale, LayoutMode layout);

// The display's size in the layout now.
Size LogicalSizeOf(const Display& display, LayoutMode layout);

// The monitor's modes in its order, each with its size on screen under the
// transform, for the choice of the one a change asks for (ClosestMode).
std::vector<ModeOption> ModeOptions(const Monitor& monitor, std::uint32_t transform);

// A whole configuration as the service's apply call takes it.
struct Assignment {
  std::string connector;
  std::string mode_id;
};
struct LogicalConfig {
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 1;
  std::uint32_t transform = 0;
  bool primary = false;
  std::vector<Assignment> monitors;
};
using Config = std::vector<LogicalConfig>;

// The configuration on show, to apply again; empty when a monitor of a
// logical monitor has no current mode.
std::optional<Config> CurrentConfig(const State& state);

// What a change gives the display: one of its monitor's modes (its place
// in the monitor's list) and one of that mode's supported scales, as the
// service lists it.
struct Target {
  std::size_t mode = 0;
  double scale = 1;
};

// The mode and scale under which the display shows `asked` (a size in the
// layout's pixels, and a rate). The switch back to the mode and scale that
// an earlier switch replaced (`restored`, from the record) takes them when
// the monitor still offers both; otherwise the size comes at scale 1: the
// mode of that size with the closest rate, else a listed mode and one of
// its supported scales of at least 1 that show that size, the scale closest
// to 1 first (PreferredScaled). Nothing when no mode shows the size.
std::optional<Target> ChooseTarget(const Display& display, LayoutMode layout,
                                   const ScreenMode& asked, const ScaledMode* restored);

// The configuration on show with the display's monitor set to `mode` under
// `scale`: its logical monitor keeps its place and transform; the logical
// monitors to its right or below move by the change of its size in the
// layout (MoveNeighbours), so that none overlaps it and none loses touch
// with it.
std::optional<Config> PlanChange(const State& state, const Display& display, const Mode& mode,
                                 double scale);

}  // namespace liaison::mutter
