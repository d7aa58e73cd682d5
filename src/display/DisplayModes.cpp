/*
 * Converts between the DISPLAY_MODE records of requests and queries and the ScreenMode values that
 * display layers read from their systems. Requested builds the wanted mode from a record's
 * selection word, ClosestMode picks one of the offered modes, and FillQueried writes a query's
 * answer; everything works on values passed in.
 */
#include "display/DisplayModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace liaison {

namespace {

// The record's version as the system's own queries give it.
constexpr std::uint16_t kSpecVersion = 0x0401;

std::int64_t Distance(Millihertz a, Millihertz b) {
  return a > b ? a - b : b - a;
}

}  // namespace

// llround rounds halves away from zero, so 59.94 Hz gives 59940.
Millihertz ToMillihertz(double hertz) {
  return static_cast<Millihertz>(std::llround(hertz * 1000));
}

ScreenMode Requested(const DISPLAY_MODE& wanted, const ScreenMode& current) {
  ScreenMode asked = current;
  if (wanted.dmFields & DM_PELSWIDTH) asked.width = wanted.dmPelsWidth;
  if (wanted.dmFields & DM_PELSHEIGHT) asked.height = wanted.dmPelsHeight;
  // The record's frequency is in whole hertz, so 60 becomes 60000 and never equals a fractional
  // rate such as 59940. ClosestMode settles such cases by distance.
  if ((wanted.dmFields & DM_DISPLAYFREQUENCY) && wanted.dmDisplayFrequency > 1) {
    asked.rate = Millihertz{wanted.dmDisplayFrequency} * 1000;
  }
  return asked;
}

bool DepthRefused(const DISPLAY_MODE& wanted, std::int16_t bits) {
  return (wanted.dmFields & DM_BITSPERPEL) && wanted.dmBitsPerPel != bits;
}

std::optional<std::size_t> ClosestMode(std::span<const ModeOption> options,
                                       const ScreenMode& asked) {
  std::optional<std::size_t> chosen;
  std::int64_t chosen_distance = 0;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const ModeOption& option = options[i];
    if (option.mode.width != asked.width || option.mode.height != asked.height) continue;
    const std::int64_t distance = Distance(option.mode.rate, asked.rate);
    // At equal distance, a current mode displaces a non-current one; otherwise the strict
    // comparison keeps the earliest. Asking for 59970 against 60000 (current) and 59940 gives a
    // tie at 30, and 60000 is taken.
    if (!chosen || distance < chosen_distance ||
        (distance == chosen_distance && option.current && !options[*chosen].current)) {
      chosen = i;
      chosen_distance = distance;
    }
  }
  return chosen;
}

void FillQueried(DISPLAY_MODE& mode, std::string_view device, const ScreenMode& shown,
                 std::int16_t bits) {
  CopyDeviceName(mode.dmDeviceName, device);
  mode.dmSpecVersion = kSpecVersion;
  mode.dmDriverVersion = 0;
  mode.dmSize = sizeof(DISPLAY_MODE);
  mode.dmDriverExtra = 0;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmBitsPerPel = bits;
  mode.dmBitsPerPelHigh = 0;
  mode.dmPelsWidth = static_cast<std::uint32_t>(shown.width);
  mode.dmPelsHeight = static_cast<std::uint32_t>(shown.height);
  mode.dmDisplayFlags = 0;
  // The rate is rounded back to whole hertz: 59940 gives 60, and 0 stays 0.
  mode.dmDisplayFrequency = static_cast<std::uint32_t>(std::lround(shown.rate / 1000.0));
}

void CopyDeviceName(char (&field)[32], std::string_view name) {
  std::memset(field, 0, sizeof field);
  std::size_t n = std::min(name.size(), sizeof field - 1);
  // When the name is cut, n backs off over continuation bytes (10xxxxxx), so the copy ends before
  // the character the cut would split. At most 31 bytes are copied, so the memset leaves a
  // terminating NUL.
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, name.data(), n);
}

}  // namespace liaison
