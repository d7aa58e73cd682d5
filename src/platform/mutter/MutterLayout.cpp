#include "platform/mutter/MutterLayout.h"

#include <cmath>

namespace liaison::mutter {

namespace {

// Two scales are the same when they differ by less than what the service's
// own fractional scales can tell apart.
bool SameScale(double a, double b) {
  return std::fabs(a - b) < 1e-6;
}

// The size a logical monitor takes in the layout's coordinates.
Size LayoutSize(const Mode& mode, const LogicalMonitor& logical, LayoutMode layout) {
  Size size = SizeOnScreen(mode, logical.transform);
  if (layout == LayoutMode::kLogical && logical.scale > 0) {
    size.width = static_cast<std::int32_t>(std::lround(size.width / logical.scale));
    size.height = static_cast<std::int32_t>(std::lround(size.height / logical.scale));
  }
  return size;
}

}  // namespace

const Mode* Monitor::Current() const {
  for (const Mode& mode : modes) {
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
    for (const std::string& connector : logical.connectors) {
      const Monitor* monitor = state.FindMonitor(connector);
      const Mode* mode = monitor != nullptr ? monitor->Current() : nullptr;
      if (mode != nullptr) return Display{monitor, &logical, mode};
    }
    return std::nullopt;
  };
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
  return (transform & 1u) != 0;
}

Size SizeOnScreen(const Mode& mode, std::uint32_t transform) {
  if (Sideways(transform)) return {mode.height, mode.width};
  return {mode.width, mode.height};
}

std::vector<ModeOption> ModeOptions(const Monitor& monitor, std::uint32_t transform) {
  std::vector<ModeOption> options;
  for (const Mode& mode : monitor.modes) {
    const Size size = SizeOnScreen(mode, transform);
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
      if (mode == nullptr) return std::nullopt;
      entry.monitors.push_back({connector, mode->id});
    }
    config.push_back(std::move(entry));
  }
  return config;
}

std::optional<Config> PlanChange(const State& state, const Display& display, const Mode& mode) {
  auto config = CurrentConfig(state);
  if (!config) return std::nullopt;
  const LogicalMonitor& ours = *display.logical;

  double scale = ours.scale;
  bool supported = false;
  for (double candidate : mode.scales) supported = supported || SameScale(candidate, scale);
  if (!supported) scale = mode.preferred_scale;

  LogicalMonitor after = ours;
  after.scale = scale;
  const Size old_size = LayoutSize(*display.mode, ours, state.layout_mode);
  const Size new_size = LayoutSize(mode, after, state.layout_mode);
  const std::int32_t old_right = ours.x + old_size.width;
  const std::int32_t old_bottom = ours.y + old_size.height;
  const std::int32_t grow_x = new_size.width - old_size.width;
  const std::int32_t grow_y = new_size.height - old_size.height;

  for (std::size_t i = 0; i < config->size(); ++i) {
    LogicalConfig& entry = (*config)[i];
    if (&state.logical_monitors[i] == display.logical) {
      entry.scale = scale;
      for (Assignment& assignment : entry.monitors) {
        if (assignment.connector == display.monitor->connector) assignment.mode_id = mode.id;
      }
      continue;
    }
    if (entry.x >= old_right) entry.x += grow_x;
    if (entry.y >= old_bottom) entry.y += grow_y;
  }
  return config;
}

}  // namespace liaison::mutter
