// Reading and changing the display mode. Every call asks the window system
// afresh; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace liaison {

inline constexpr std::uint32_t WM_DEVMODECHANGE = 0x001B;
inline constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;

std::int16_t GetCurWidth(IDisplay& display);
std::int16_t GetCurHeight(IDisplay& display);
std::int16_t GetCurBitsPerPel(IDisplay& display);

// Switches to the given mode, records it as the display's setting and
// announces it to every top-level window. Returns 0 when the mode already
// matched or the change succeeded, otherwise the change's status.
std::int32_t ChangeRes(IDisplay& display, float width, float height, std::int16_t bits);

// Switches as ChangeRes does, then reads the mode back. Returns an empty text
// when the display shows the mode asked for, otherwise what went wrong as a
// phrase for the user's report: the display refused the mode, the change
// failed (with the display's reason), or another mode is in force.
std::string SwitchTo(IDisplay& display, float width, float height, std::int16_t bits);

// SwitchTo for a run that cannot go on without the new mode: a switch that
// did not take throws an Error that names the mode, what went wrong and then
// `consequence`, what the failure means for the run.
void SwitchOrFail(IDisplay& display, float width, float height, std::int16_t bits,
                  std::string_view consequence);

// The mode asked for, as a resolution string ("1024x768x16"), the sizes
// rounded as the switch rounds them.
std::string ModeText(float width, float height, std::int16_t bits);

}  // namespace liaison
