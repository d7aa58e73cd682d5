// A display-mode record as a caller fills it for a change, for the tests of
// the display layers and of their shared rules.
#pragma once

#include <cstdint>

#include "display/DisplayMode.h"

namespace liaison {

inline DISPLAY_MODE ModeRecord(std::uint32_t fields, std::uint32_t width, std::uint32_t height,
                               std::int16_t bits = 32, std::uint32_t frequency = 0) {
  DISPLAY_MODE mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = fields;
  mode.dmPelsWidth = width;
  mode.dmPelsHeight = height;
  mode.dmBitsPerPel = bits;
  mode.dmDisplayFrequency = frequency;
  return mode;
}

}  // namespace liaison
