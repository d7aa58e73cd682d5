// Several outputs side by side, as a Wayland compositor arranges them: the
// logical size of a mode under a scale, the places of the other outputs when
// one output grows or shrinks, and the record of the modes and scales that a
// switch replaced (kept between runs so that the switch back restores them).
// Nothing here talks to a system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/DisplayModes.h"

namespace liaison {

// How a compositor rounds a logical length: wlroots keeps the whole part of
// the quotient, mutter takes the nearest whole number.
enum class Rounding { kDown, kNearest };

// The logical length of `device` pixels under `scale`, rounded as
// `rounding` says. 0 for a scale that is not positive.
std::int32_t LogicalLength(std::int32_t device, double scale, Rounding rounding = Rounding::kDown);

// An output's place and logical size in the compositor's layout.
struct OutputRect {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The places of the outputs after `changed` takes the logical size
// `width` x `height` where it stands: every other output that starts at or
// beyond its right edge moves along by the change of width, every one that
// starts at or below its bottom edge by the change of height, so that none
// overlaps another and no gap opens. The changed output keeps its place and
// takes the new size. The outputs come back in the same order.
std::vector<OutputRect> MoveNeighbours(std::span<const OutputRect> outputs,
                                       std::string_view changed, std::int32_t width,
                                       std::int32_t height);

// An output's mode (in the device's pixels) and scale before a switch.
struct ScaledMode {
  std::string output;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale = 1;
};

// A logical size, as a layer measures a mode under a scale on its screen.
struct LogicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The entry of `modes` for `output` whose mode, under its scale, shows the
// logical size `width` x `height` as `measure` reckons it (the layer knows
// the turn of the picture and its compositor's rounding): the mode and
// scale that a switch back to that size restores. Null when there is none.
const ScaledMode* ReplacedMode(std::span<const ScaledMode> modes, std::string_view output,
                               std::int32_t width, std::int32_t height,
                               const std::function<LogicalSize(const ScaledMode&)>& measure);

// A listed mode (its place in the layer's list of options) and a scale.
struct ScaledChoice {
  std::size_t mode = 0;
  double scale = 1;
};

// Of `candidates`, each a mode of `options` and a scale under which that
// mode shows the logical size asked for, the one to take when the display
// lists no mode of that size at scale 1: the scale closest to 1, then the
// rate closest to `rate`, then the first. A scale below 1 is never taken:
// it would shrink everything on a panel too small for the size.
std::optional<ScaledChoice> PreferredScaled(std::span<const ModeOption> options,
                                            std::span<const ScaledChoice> candidates,
                                            Millihertz rate);

// The text of the record: a first line naming its form, then one line per
// output, "WIDTH HEIGHT SCALE NAME".
std::string FormatScaledModes(std::span<const ScaledMode> modes);

// The record read back. Nothing when the text is not such a record (another
// form, a line that does not read, a size or scale out of range, an output
// named twice): a damaged record is no record.
std::optional<std::vector<ScaledMode>> ParseScaledModes(std::string_view text);

// The record with `mode` in place of any earlier one for its output, or
// without the output's entry when `mode` is null.
std::vector<ScaledMode> Remember(std::vector<ScaledMode> modes, std::string_view output,
                                 const ScaledMode* mode);

}  // namespace liaison
