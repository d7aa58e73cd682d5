/*
 * Reads and changes the display mode through IDisplay, turning the float sizes that callers pass
 * into whole pixels and any value out of range into an Error of kind kOverflow. ChangeRes compares
 * the wanted mode with a fresh query, asks the layer to change and record it, then broadcasts
 * WM_DEVMODECHANGE and WM_DISPLAYCHANGE. SwitchTo reads the mode back and turns each outcome into
 * a phrase, and SwitchOrFail throws that phrase as an Error.
 */
#include "display/ChangeRes.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/Error.h"
#include "platform/Messages.h"

namespace liaison {
namespace {

// Each call queries again. When the query fails, every field stays zero, so GetCurWidth and
// GetCurHeight return 0 instead of throwing.
DISPLAY_MODE QueryFresh(IDisplay& display) {
  DISPLAY_MODE mode{};
  display.QueryCurrent(mode);  // a failed query leaves the zeros
  return mode;
}

// `out_of_range`: the report of a value out of range, {1} the value.
std::int16_t Narrow(std::int32_t value, const char* out_of_range) {
  // The field is unsigned, so a width above 2147483647 arrives negative and fails the low bound. A
  // width of 40000 fails the high bound.
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    throw Error(Error::Kind::kOverflow, Tr(out_of_range, {std::to_string(value)}));
  }
  return static_cast<std::int16_t>(value);
}

// Rounds to the nearest whole number, a half to the even neighbour, into the
// signed 32-bit range. `too_large`: the report of a value outside it, {1} the
// value.
std::int32_t RoundToLong(double value, const char* too_large) {
  // nearbyint follows the current rounding mode, which by default rounds to nearest with halves to
  // even: 1024.5 gives 1024 and 1025.5 gives 1026. The negated test also rejects NaN, because
  // every comparison with NaN is false.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw Error(Error::Kind::kOverflow, Tr(too_large, {std::to_string(value)}));
  }
  return static_cast<std::int32_t>(rounded);
}

constexpr const char* kWidthTooLarge =
    N_("Cannot switch the display: the width {1} does not fit in a 32-bit number.");
constexpr const char* kHeightTooLarge =
    N_("Cannot switch the display: the height {1} does not fit in a 32-bit number.");

}  // namespace

std::int16_t GetCurWidth(IDisplay& display) {
  return Narrow(static_cast<std::int32_t>(QueryFresh(display).dmPelsWidth),
                N_("The display reports a width of {1} pixels, which is out of the range this "
                   "program handles."));
}

std::int16_t GetCurHeight(IDisplay& display) {
  return Narrow(static_cast<std::int32_t>(QueryFresh(display).dmPelsHeight),
                N_("The display reports a height of {1} pixels, which is out of the range this "
                   "program handles."));
}

std::int16_t GetCurBitsPerPel(IDisplay& display) {
  return QueryFresh(display).dmBitsPerPel;
}

std::int32_t ChangeRes(IDisplay& display, float width, float height, std::int16_t bits) {
  DISPLAY_MODE mode = QueryFresh(display);
  // The float is compared with the whole-pixel value before any rounding. So 1024.4 counts as a
  // change from a current 1024, even though it is sent as 1024 below.
  const bool width_differs = static_cast<double>(width) !=
                             static_cast<double>(static_cast<std::int32_t>(mode.dmPelsWidth));
  const bool height_differs = static_cast<double>(height) !=
                              static_cast<double>(static_cast<std::int32_t>(mode.dmPelsHeight));
  const bool bits_differ = bits != mode.dmBitsPerPel;
  if (!width_differs && !height_differs && !bits_differ) return 0;

  if (width_differs) mode.dmFields = DM_PELSWIDTH;
  if (height_differs) mode.dmFields |= DM_PELSHEIGHT;
  if (bits_differ) mode.dmFields |= DM_BITSPERPEL;

  // Both sizes are written even when only one differs. The unchanged one is an exact whole number,
  // so it rounds back to its current value.
  mode.dmPelsWidth = static_cast<std::uint32_t>(RoundToLong(width, kWidthTooLarge));
  mode.dmPelsHeight = static_cast<std::uint32_t>(RoundToLong(height, kHeightTooLarge));
  mode.dmBitsPerPel = bits;
  mode.dmBitsPerPelHigh = 0;

  // The broadcasts below go out whatever status the change returns.
  const std::int32_t status = display.Change(mode, IDisplay::kUpdateRegistry);

  // An empty device name: the address of a 32-bit zero.
  const std::uint32_t no_device = 0;
  display.Broadcast(WM_DEVMODECHANGE, 0, reinterpret_cast<std::intptr_t>(&no_device));
  // The low 16 bits carry the width, the high 16 bits the height.
  const std::int32_t size = RoundToLong(
      static_cast<double>(width) + static_cast<double>(height) * 65536.0,
      N_("Cannot switch the display: the display size {1} does not fit in a 32-bit number."));
  // For 1024x768, lParam is 1024 + 768 × 65536 = 50332672. A height of 32768 or more does not fit,
  // so the call throws after the change has already been made.
  display.Broadcast(WM_DISPLAYCHANGE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(bits)),
                    size);
  return status;
}

std::string ModeText(float width, float height, std::int16_t bits) {
  return std::to_string(RoundToLong(width, kWidthTooLarge)) + "x" +
         std::to_string(RoundToLong(height, kHeightTooLarge)) + "x" + std::to_string(bits);
}

std::string SwitchTo(IDisplay& display, float width, float height, std::int16_t bits) {
  const std::int32_t status = ChangeRes(display, width, height, bits);
  // kBadMode gets its own phrase without the layer's reason. Any other non-zero status is reported
  // with its number.
  if (status == IDisplay::kBadMode) return Tr("the display does not offer that mode");
  if (status != 0) {
    std::string problem = Tr("the change failed with status {1}", {std::to_string(status)});
    if (const std::string reason = display.FailureReason(); !reason.empty()) {
      problem += " (" + reason + ")";
    }
    return problem;
  }
  // A change that reports success may still leave another mode in force: a
  // layer that cannot tell, or something that put the old mode back.
  DISPLAY_MODE now{};
  if (!display.QueryCurrent(now)) {
    std::string problem = Tr("the display's mode cannot be read after the change");
    if (const std::string reason = display.FailureReason(); !reason.empty()) {
      problem += " (" + reason + ")";
    }
    return problem;
  }
  // Both sides are compared as text, and the wanted side is rounded as ChangeRes rounded it. So
  // 1023.6x768x16 matches a display that shows 1024x768x16.
  const std::string wanted = ModeText(width, height, bits);
  const std::string shown = std::to_string(now.dmPelsWidth) + "x" +
                            std::to_string(now.dmPelsHeight) + "x" +
                            std::to_string(now.dmBitsPerPel);
  if (shown != wanted) return Tr("the display shows {1} after the change", {shown});
  return {};
}

void SwitchOrFail(IDisplay& display, float width, float height, std::int16_t bits,
                  std::string_view consequence) {
  const std::string problem = SwitchTo(display, width, height, bits);
  if (problem.empty()) return;
  // For example: "Cannot switch the display to 800x600x16: the display does not offer that mode."
  // followed by the caller's consequence.
  throw Error(Error::Kind::kModeChange, Tr("Cannot switch the display to {1}: {2}. {3}",
                                           {ModeText(width, height, bits), problem, consequence}));
}

}  // namespace liaison
