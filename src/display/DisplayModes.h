// Display modes as every display layer handles them: the size and rate that
// a change's record asks for, the mode of the display that answers it best,
// and the record that a query fills. The layers read the window system's
// modes into these forms and apply the one chosen; nothing here talks to a
// system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "display/DisplayMode.h"

namespace liaison {

// A refresh rate in thousandths of a hertz: rates compare exactly in it.
using Millihertz = std::int64_t;

// The rate nearest to `hertz`, half a millihertz away from zero.
Millihertz ToMillihertz(double hertz);

// A mode as the screen shows it: its size after any quarter turn of the
// picture, and its rate (0 for a mode without a fixed one).
struct ScreenMode {
  std::int64_t width = 0;
  std::int64_t height = 0;
  Millihertz rate = 0;
};

// The mode that `wanted` asks for: the size and rate that its selection word
// names, the `current` ones for the others. A frequency of 0 or 1 asks for
// the hardware's default rate, as on Windows: the current one stays.
ScreenMode Requested(const DISPLAY_MODE& wanted, const ScreenMode& current);

// True when `wanted` names a colour depth other than the display's `bits`,
// which no layer can change.
bool DepthRefused(const DISPLAY_MODE& wanted, std::int16_t bits);

// One of the modes that the display offers, in the system's order.
struct ModeOption {
  ScreenMode mode;
  bool current = false;  // the mode on show
};

// The place in `options` of the mode of the asked size whose rate is closest
// to the asked one; between two equally close, the current mode, else the
// first. Nothing when no mode has that size.
std::optional<std::size_t> ClosestMode(std::span<const ModeOption> options,
                                       const ScreenMode& asked);

// Fills the fields of `mode` that a query answers (the device's name, the
// record's version and size, the selection word, the depth, the size, the
// flags and the rounded frequency) with what the display shows; the others
// keep their values.
void FillQueried(DISPLAY_MODE& mode, std::string_view device, const ScreenMode& shown,
                 std::int16_t bits);

// Copies a UTF-8 name into the record's device field, cut so that no
// multi-byte character is split and a NUL always follows.
void CopyDeviceName(char (&field)[32], std::string_view name);

}  // namespace liaison
