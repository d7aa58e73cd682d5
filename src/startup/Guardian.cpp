/*
 * Decides the guardian's work after the channel closes. Any received text other than kSettledWord
 * means the saved mode must come back. That mode is parsed from a "WxHxB" string into three 16-bit
 * numbers and switched to on the display. A parse failure or a failed switch comes back as report
 * text, and success comes back as an empty text.
 */
#include "startup/Guardian.h"

#include <cstdint>
#include <string>

#include "display/ChangeRes.h"
#include "platform/Messages.h"

namespace liaison {
namespace {

// A plain decimal number of a resolution string, within the 16-bit range.
bool Number(std::string_view text, std::int16_t& value) {
  // At most five digits keeps the running value within 99999 before the range check; an empty text
  // and a sign both fail.
  if (text.empty() || text.size() > 5) return false;
  std::int32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > 32767) return false;
  value = static_cast<std::int16_t>(number);
  return true;
}

}  // namespace

bool MustPutBack(std::string_view received) {
  return received != kSettledWord;
}

std::string AfterWatch(std::string_view received, std::string_view saved, IDisplay& display) {
  if (!MustPutBack(received)) return {};
  const auto p1 = saved.find('x');
  // The second 'x' is searched for only after a first one is found; "800x600x16" gives p1 = 3 and
  // p2 = 7.
  const auto p2 = p1 == std::string_view::npos ? p1 : saved.find('x', p1 + 1);
  std::int16_t width = 0, height = 0, bits = 0;
  // "800x600" has no second 'x' and "800xx16" has an empty height, so both are reported as not
  // being a display mode.
  if (p2 == std::string_view::npos || !Number(saved.substr(0, p1), width) ||
      !Number(saved.substr(p1 + 1, p2 - p1 - 1), height) || !Number(saved.substr(p2 + 1), bits)) {
    return Tr("the saved mode \"{1}\" is not a display mode", {saved});
  }
  const std::string problem =
      SwitchTo(display, static_cast<float>(width), static_cast<float>(height), bits);
  // An empty problem means the switch back succeeded, so nothing is reported.
  if (problem.empty()) return {};
  return Tr(
      "Cannot put the display back to {1} after the program ended during its countdown: "
      "{2}.",
      {saved, problem});
}

}  // namespace liaison
