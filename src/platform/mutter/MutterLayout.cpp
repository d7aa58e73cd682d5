/*
 * Works on a State the service described: FindDisplay picks the display, ChooseTarget picks a
 * place in its monitor's mode list and a scale, and PlanChange turns the configuration on show
 * into the one to apply. A Display's pointers point into the State it came from, so that State
 * must outlive it and stay unchanged while it is used. Each choice takes the first match in the
 * service's own order.
 */
#include "platform/mutter/MutterLayout.h"

#include <cmath>

namespace liaison::mutter {

namespace {

// The logical monitor's name in MoveNeighbours: its first connector (a
// connector belongs to one logical monitor at most).
std::string NameOf(const LogicalMonitor& logical) {
  // A logical monitor without connectors gets an empty name.
  return logical.connectors.empty() ? std::string() : logical.connectors.front();
}

// The scale of `mode`'s list that is `scale`, as the service writes it.
const double* SupportedScale(const Mode& mode, double scale) {
  for (const double& candidate : mode.scales) {
    // Returns the listed value, not `scale`, so the service gets its own number back: an asked
    // 1.75 that matches a listed 1.7500000476837158 yields the listed one.
    if (SameScale(candidate, scale)) return &candidate;
  }
  return nullptr;
}

}  // namespace

bool SameScale(double a, double b) {
  // 2.0 and 2.0000004 count as one scale; 1.0 and 1.25 do not.
  return std::fabs(a - b) < 1e-6;
}

const Mode* Monitor::Current() const {
  for (const Mode& mode : modes) {
    // Should several modes be marked current, the first wins.
    if (mode.current) return &mode;
  }
  return nullptr;
}

const Monitor* State::FindMonitor(const std::string& connector) const {
  for (const Monitor& monitor : monitors) {
    if (monitor.connector == connector) return &monitor;
  }
  return nullptr;
}

std::optional<Display> FindDisplay(const State& state) {
  const auto lit = [&](const LogicalMonitor& logical) -> std::optional<Display> {
    // Connectors are tried in order, so a mirror group whose first monitor is off falls to the
    // next lit one.
    for (const std::string& connector : logical.connectors) {
      const Monitor* monitor = state.FindMonitor(connector);
      const Mode* mode = monitor != nullptr ? monitor->Current() : nullptr;
      if (mode != nullptr) return Display{monitor, &logical, mode};
    }
    return std::nullopt;
  };
  // Primary first; the second pass takes any logical monitor in order and may recheck the primary,
  // which then has no lit monitor.
  for (const LogicalMonitor& logical : state.logical_monitors) {
    if (!logical.primary) continue;
    if (auto display = lit(logical)) return display;
  }
  for (const LogicalMonitor& logical : state.logical_monitors) {
    if (auto display = lit(logical)) return display;
  }
  return std::nullopt;
}

bool Sideways(std::uint32_t transform) {
  // The odd transforms, 1, 3, 5 and 7, are the quarter turns.
  return (transform & 1u) != 0;
}

Size SizeOnScreen(const Mode& mode, std::uint32_t transform) {
  if (Sideways(transform)) return {mode.height, mode.width};
  return {mode.width, mode.height};
}

Size LogicalSizeOf(const Mode& mode, std::uint32_t transform, double scale, LayoutMode layout) {
  Size size = SizeOnScreen(mode, transform);
  if (layout == LayoutMode::kLogical) {
    // A 2560x1440 mode at scale 1.5 takes 1707x960 (1706.67 rounded).
    size.width = LogicalLength(size.width, scale, Rounding::kNearest);
    size.height = LogicalLength(size.height, scale, Rounding::kNearest);
  }
  return size;
}

Size LogicalSizeOf(const Display& display, LayoutMode layout) {
  return LogicalSizeOf(*display.mode, display.logical->transform, display.logical->scale, layout);
}

std::vector<ModeOption> ModeOptions(const Monitor& monitor, std::uint32_t transform) {
  std::vector<ModeOption> options;
  for (const Mode& mode : monitor.modes) {
    const Size size = SizeOnScreen(mode, transform);
    // Options keep the index of monitor.modes, which ChooseTarget uses to index modes with
    // ClosestMode's answer.
    options.push_back({{size.width, size.height, ToMillihertz(mode.refresh)}, mode.current});
  }
  return options;
}

std::optional<Config> CurrentConfig(const State& state) {
  Config config;
  for (const LogicalMonitor& logical : state.logical_monitors) {
    LogicalConfig entry{logical.x,         logical.y,       logical.scale,
                        logical.transform, logical.primary, {}};
    for (const std::string& connector : logical.connectors) {
      const Monitor* monitor = state.FindMonitor(connector);
      const Mode* mode = monitor != nullptr ? monitor->Current() : nullptr;
      // One monitor without a current mode fails the whole configuration; a logical monitor
      // without connectors stays, with no assignments.
      if (mode == nullptr) return std::nullopt;
      entry.monitors.push_back({connector, mode->id});
    }
    config.push_back(std::move(entry));
  }
  return config;
}

std::optional<Target> ChooseTarget(const Display& display, LayoutMode layout,
                                   const ScreenMode& asked, const ScaledMode* restored) {
  const Monitor& monitor = *display.monitor;
  const std::uint32_t transform = display.logical->transform;
  const std::vector<ModeOption> options = ModeOptions(monitor, transform);

  if (restored != nullptr) {
    // A scratch Mode only lets SizeOnScreen turn the recorded size for the transform.
    Mode replaced;
    replaced.width = restored->width;
    replaced.height = restored->height;
    const Size screen = SizeOnScreen(replaced, transform);
    if (const auto at = ClosestMode(options, {screen.width, screen.height, asked.rate})) {
      // When the restored scale is not among the matched mode's scales, the choice falls through
      // to the asked size.
      if (const double* scale = SupportedScale(monitor.modes[*at], restored->scale)) {
        return Target{*at, *scale};
      }
    }
  }

  if (const auto at = ClosestMode(options, asked)) {
    // The plain mode wins only if it lists scale 1.
    if (SupportedScale(monitor.modes[*at], 1) != nullptr) return Target{*at, 1};
  }
  std::vector<ScaledChoice> candidates;
  // In the logical layout 2560x1440 at scale 2 shows 1280x720; in the physical one every scale of
  // a mode of the asked size qualifies.
  for (std::size_t i = 0; i < monitor.modes.size(); ++i) {
    for (const double scale : monitor.modes[i].scales) {
      const Size size = LogicalSizeOf(monitor.modes[i], transform, scale, layout);
      if (size.width == asked.width && size.height == asked.height) {
        candidates.push_back({i, scale});
      }
    }
  }
  if (const auto chosen = PreferredScaled(options, candidates, asked.rate)) {
    return Target{chosen->mode, chosen->scale};
  }
  return std::nullopt;
}

std::optional<Config> PlanChange(const State& state, const Display& display, const Mode& mode,
                                 double scale) {
  auto config = CurrentConfig(state);
  if (!config) return std::nullopt;

  // Every logical monitor's place and size in the layout, then the places
  // after the display takes its new size.
  std::vector<OutputRect> places;
  // Places follow logical_monitors' order, the order CurrentConfig gave config, and the loop below
  // pairs config and moved by index.
  for (const LogicalMonitor& logical : state.logical_monitors) {
    OutputRect place{NameOf(logical), logical.x, logical.y, 0, 0};
    for (const std::string& connector : logical.connectors) {
      const Monitor* monitor = state.FindMonitor(connector);
      const Mode* current = monitor != nullptr ? monitor->Current() : nullptr;
      if (current == nullptr) continue;
      const Size size =
          LogicalSizeOf(*current, logical.transform, logical.scale, state.layout_mode);
      place.width = size.width;
      place.height = size.height;
      // The first lit monitor gives the size; mirrors share it, and an unlit logical monitor keeps
      // size zero.
      break;
    }
    places.push_back(std::move(place));
  }
  const Size new_size = LogicalSizeOf(mode, display.logical->transform, scale, state.layout_mode);
  const std::vector<OutputRect> moved =
      MoveNeighbours(places, NameOf(*display.logical), new_size.width, new_size.height);

  for (std::size_t i = 0; i < config->size(); ++i) {
    LogicalConfig& entry = (*config)[i];
    entry.x = moved[i].x;
    entry.y = moved[i].y;
    // The display's logical monitor is found by address, since display.logical points into this
    // State.
    if (&state.logical_monitors[i] != display.logical) continue;
    entry.scale = scale;
    for (Assignment& assignment : entry.monitors) {
      // Only the display's monitor takes the new mode; its mirrors keep their current ones.
      if (assignment.connector == display.monitor->connector) assignment.mode_id = mode.id;
    }
  }
  return config;
}

}  // namespace liaison::mutter
