// sway's account of its outputs: the answer to its control socket's
// GET_OUTPUTS message (a JSON array), read into what the wlroots layer needs.
// Nothing here talks to a system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace liaison {

struct SwayOutput {
  std::string name;
  bool focused = false;
  bool active = false;
  // The current mode in the device's pixels (0 x 0 when it has none).
  std::int32_t mode_width = 0;
  std::int32_t mode_height = 0;
  double scale = 1;
  // The place and logical size in the layout.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The outputs in sway's order. Nothing when `json` is not a JSON array of
// objects that each name an output; a field that is missing or of another
// type keeps its default. Bounded in depth, never reads past the text.
std::optional<std::vector<SwayOutput>> ReadSwayOutputs(std::string_view json);

}  // namespace liaison
