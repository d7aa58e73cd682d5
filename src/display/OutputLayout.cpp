/*
 * Works out logical sizes, scaled choices and neighbours' places for a compositor's layout, and
 * keeps a text record of the modes and scales that a switch replaced. FormatScaledModes writes
 * that record, and ParseScaledModes reads it back whole or not at all. Remember replaces one
 * output's entry, and ReplacedMode finds the entry for the size a switch back asks for. Sums are
 * done in 64 bits and pass through Clamped into the 32-bit range.
 */
#include "display/OutputLayout.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace liaison {

namespace {

constexpr std::string_view kForm = "liaison output scales 1";
// A scale beyond this is no compositor's.
constexpr double kLargestScale = 64;
constexpr std::int32_t kLargestSize = 1 << 20;

std::int32_t Clamped(std::int64_t value) {
  constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < low ? low : (value > high ? high : value));
}

// Reads a whole field as a number of type T.
template <typename T>
bool ReadNumber(std::string_view field, T& out) {
  if (field.empty()) return false;
  // A field with anything after the number, such as "1.5x", fails, as does a number that does not
  // fit T.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
  return error == std::errc() && end == field.data() + field.size();
}

// The next field of `line`, up to a space; `line` keeps the rest.
std::string_view NextField(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view field = line.substr(0, space);
  line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  return field;
}

}  // namespace

std::int32_t LogicalLength(std::int32_t device, double scale, Rounding rounding) {
  if (!(scale > 0) || device <= 0) return 0;
  const double quotient = device / scale;
  // A tiny scale can make the quotient huge or infinite, and anything from 1e15 up gives the
  // largest 32-bit value. Example: 1366 at scale 1.25 is 1092.8, which gives 1092 rounded down and
  // 1093 rounded to nearest.
  if (!(quotient < 1e15)) return std::numeric_limits<std::int32_t>::max();
  return Clamped(static_cast<std::int64_t>(rounding == Rounding::kNearest ? std::round(quotient)
                                                                          : std::trunc(quotient)));
}

const ScaledMode* ReplacedMode(std::span<const ScaledMode> modes, std::string_view output,
                               std::int32_t width, std::int32_t height,
                               const std::function<LogicalSize(const ScaledMode&)>& measure) {
  const ScaledMode* found = nullptr;
  for (const ScaledMode& entry : modes) {
    if (entry.output != output) continue;
    const LogicalSize size = measure(entry);
    // There is no break, so when several entries match, the last one is returned.
    if (size.width == width && size.height == height) found = &entry;
  }
  return found;
}

std::optional<ScaledChoice> PreferredScaled(std::span<const ModeOption> options,
                                            std::span<const ScaledChoice> candidates,
                                            Millihertz rate) {
  std::optional<ScaledChoice> best;
  const auto distance = [](double scale) { return std::fabs(scale - 1); };
  const auto rate_gap = [&](std::size_t mode) {
    const Millihertz gap = options[mode].mode.rate - rate;
    return gap < 0 ? -gap : gap;
  };
  for (const ScaledChoice& candidate : candidates) {
    // Out-of-range places and scales below 1 or NaN are skipped. Every kept scale is at least 1,
    // so closest to 1 means smallest: 1.25 beats 1.5. A tie goes to the closer rate, then to the
    // first.
    if (candidate.mode >= options.size() || !(candidate.scale >= 1)) continue;
    if (!best || distance(candidate.scale) < distance(best->scale) ||
        (distance(candidate.scale) == distance(best->scale) &&
         rate_gap(candidate.mode) < rate_gap(best->mode))) {
      best = candidate;
    }
  }
  return best;
}

std::vector<OutputRect> MoveNeighbours(std::span<const OutputRect> outputs,
                                       std::string_view changed, std::int32_t width,
                                       std::int32_t height) {
  std::vector<OutputRect> moved(outputs.begin(), outputs.end());
  const OutputRect* before = nullptr;
  for (const OutputRect& output : outputs) {
    if (output.name == changed) before = &output;
  }
  // A name that matches no output leaves every output as it was; if two share the name, the last
  // one's rectangle counts.
  if (before == nullptr) return moved;
  const std::int64_t right = std::int64_t{before->x} + before->width;
  const std::int64_t bottom = std::int64_t{before->y} + before->height;
  const std::int64_t dx = std::int64_t{width} - before->width;
  const std::int64_t dy = std::int64_t{height} - before->height;
  // Example: A stands at 0,0 sized 1920x1080 and B at 1920,0. When A takes 1280x720, dx is -640,
  // so B moves to x 1280; B's y of 0 lies above A's bottom, so it stays.
  for (OutputRect& output : moved) {
    if (output.name == changed) {
      output.width = width;
      output.height = height;
      continue;
    }
    if (output.x >= right) output.x = Clamped(output.x + dx);
    if (output.y >= bottom) output.y = Clamped(output.y + dy);
  }
  return moved;
}

std::string FormatScaledModes(std::span<const ScaledMode> modes) {
  std::string text(kForm);
  text += '\n';
  for (const ScaledMode& mode : modes) {
    char scale[64];
    // to_chars without a format writes the shortest text that reads back as the same double, so a
    // line reads "1920 1080 1.25 DP-1".
    const auto result = std::to_chars(scale, scale + sizeof scale, mode.scale);
    text += std::to_string(mode.width) + ' ' + std::to_string(mode.height) + ' ' +
            std::string(scale, result.ptr) + ' ' + mode.output + '\n';
  }
  return text;
}

std::optional<std::vector<ScaledMode>> ParseScaledModes(std::string_view text) {
  std::vector<ScaledMode> modes;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Every line, the last included, must end in a newline.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kForm) return std::nullopt;
      first = false;
      continue;
    }
    ScaledMode mode;
    if (!ReadNumber(NextField(line), mode.width) || !ReadNumber(NextField(line), mode.height) ||
        !ReadNumber(NextField(line), mode.scale)) {
      return std::nullopt;
    }
    // The name is the rest of the line after the third field, spaces included.
    mode.output = std::string(line);
    // The negated scale tests also reject the NaN and infinities that from_chars can read.
    if (mode.width <= 0 || mode.height <= 0 || mode.width > kLargestSize ||
        mode.height > kLargestSize || !(mode.scale > 0) || !(mode.scale <= kLargestScale) ||
        mode.output.empty()) {
      return std::nullopt;
    }
    for (const ScaledMode& earlier : modes) {
      if (earlier.output == mode.output) return std::nullopt;
    }
    modes.push_back(std::move(mode));
  }
  // Empty text has no form line, so it is no record. The form line alone is a record of no
  // outputs.
  if (first) return std::nullopt;
  return modes;
}

std::vector<ScaledMode> Remember(std::vector<ScaledMode> modes, std::string_view output,
                                 const ScaledMode* mode) {
  // The new entry goes to the end, so an output's place in the record moves with each update.
  std::erase_if(modes, [&](const ScaledMode& m) { return m.output == output; });
  if (mode != nullptr) modes.push_back(*mode);
  return modes;
}

}  // namespace liaison
