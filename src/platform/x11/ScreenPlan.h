// The requests of a mode switch on an X screen, worked out before any of
// them goes to the server: where every lit CRTC stands after one of them
// takes a new size, how large the screen must be, and which CRTCs must go
// dark while the screen changes size. Nothing here talks to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace liaison {

// A CRTC that drives at least one output: its place on the screen and the
// size of its mode there (turned when the CRTC is rotated).
struct CrtcPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The smallest and the largest screen that the server can make.
struct ScreenLimits {
  std::int32_t min_width = 0;
  std::int32_t min_height = 0;
  std::int32_t max_width = 0;
  std::int32_t max_height = 0;
};

struct ScreenPlan {
  // Every lit CRTC after the switch, in the order given.
  std::vector<CrtcPlace> after;
  // The CRTCs to set, by their place in that order: the switched one when
  // its mode changes, and every other one that moves.
  std::vector<std::size_t> changed;
  // Those of them whose present place does not fit the new screen: they go
  // dark before the screen changes size, and light up again after it.
  std::vector<std::size_t> dark_first;
  // The screen after the switch: the box around every lit CRTC, at least the
  // server's smallest screen.
  std::int32_t screen_width = 0;
  std::int32_t screen_height = 0;
};

// The plan for `lit[switched]` taking the size `width` x `height` where it
// stands (`new_mode`: with another mode than its present one). The other
// outputs keep their places relative to it, by the shared rule of
// MoveNeighbours: those to its right or below it move by the change of
// width or height. Nothing when the screen would be larger than the server
// can make, or `switched` names no CRTC.
std::optional<ScreenPlan> PlanSwitch(std::span<const CrtcPlace> lit, std::size_t switched,
                                     std::int32_t width, std::int32_t height, bool new_mode,
                                     const ScreenLimits& limits);

}  // namespace liaison
