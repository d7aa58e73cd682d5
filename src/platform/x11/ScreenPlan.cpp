/*
 * Names each lit CRTC by its index for the shared layout rule, takes the box around the moved
 * rectangles as the new screen within the server's limits, then lists the CRTCs to set and those
 * to darken first.
 */
#include "platform/x11/ScreenPlan.h"

#include <algorithm>
#include <string>

#include "display/OutputLayout.h"

namespace liaison {

std::optional<ScreenPlan> PlanSwitch(std::span<const CrtcPlace> lit, std::size_t switched,
                                     std::int32_t width, std::int32_t height, bool new_mode,
                                     const ScreenLimits& limits) {
  if (switched >= lit.size()) return std::nullopt;
  // The layout rule knows outputs by name: here a CRTC's place in the list.
  std::vector<OutputRect> places;
  places.reserve(lit.size());
  for (std::size_t i = 0; i < lit.size(); ++i) {
    places.push_back({std::to_string(i), lit[i].x, lit[i].y, lit[i].width, lit[i].height});
  }
  const std::vector<OutputRect> moved =
      MoveNeighbours(places, std::to_string(switched), width, height);

  ScreenPlan plan;
  std::int64_t right = 0, bottom = 0;
  for (const OutputRect& place : moved) {
    plan.after.push_back({place.x, place.y, place.width, place.height});
    // Sums in 64 bits, so x plus width cannot overflow before the limit check.
    right = std::max(right, std::int64_t{place.x} + place.width);
    bottom = std::max(bottom, std::int64_t{place.y} + place.height);
  }
  right = std::max<std::int64_t>(right, limits.min_width);
  bottom = std::max<std::int64_t>(bottom, limits.min_height);
  if (right > limits.max_width || bottom > limits.max_height) return std::nullopt;
  plan.screen_width = static_cast<std::int32_t>(right);
  plan.screen_height = static_cast<std::int32_t>(bottom);

  for (std::size_t i = 0; i < lit.size(); ++i) {
    const CrtcPlace& now = lit[i];
    const CrtcPlace& next = plan.after[i];
    const bool moves = now.x != next.x || now.y != next.y;
    // The switched CRTC is set only for a new mode; the others only when they move.
    if (!(i == switched ? new_mode : moves)) continue;
    plan.changed.push_back(i);
    // E.g. head 1920 wide going to 1024, neighbour 1280 wide at x 1920 moving to 1024: right is
    // 2304, and 1920+1280=3200 overruns it, so that neighbour goes dark first.
    const bool fits =
        std::int64_t{now.x} + now.width <= right && std::int64_t{now.y} + now.height <= bottom;
    if (!fits) plan.dark_first.push_back(i);
  }
  return plan;
}

}  // namespace liaison
