// The GNOME layer's choices on a monitor layout: which monitor is the
// display, which mode a change asks for, and where the other monitors go.
#include <gtest/gtest.h>

#include "platform/mutter/MutterLayout.h"

namespace liaison::mutter {
namespace {

Mode MakeMode(int width, int height, double refresh, bool current = false,
              std::vector<double> scales = {1.0}) {
  Mode mode;
  mode.id = std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(refresh);
  mode.width = width;
  mode.height = height;
  mode.refresh = refresh;
  mode.scales = std::move(scales);
  mode.preferred_scale = mode.scales.empty() ? 1.0 : mode.scales.back();
  mode.current = current;
  return mode;
}

// A monitor at 800x600 that also offers 1024x768 at 60 and 75 Hz.
Monitor MakeMonitor(const std::string& connector, bool on = true) {
  // With on false no mode is current, which is how these tests make a monitor that is off.
  // modes[1] is 1024x768@75, and modes[2] is the 800x600 mode with scales 1 and 2.
  Monitor monitor;
  monitor.connector = connector;
  monitor.modes = {MakeMode(1024, 768, 60), MakeMode(1024, 768, 75),
                   MakeMode(800, 600, 60, on, {1.0, 2.0})};
  return monitor;
}

// The mode of the monitor that a change to width x height at `rate` hertz
// takes, or null.
const Mode* Chosen(const Monitor& monitor, std::uint32_t transform, int width, int height,
                   double rate) {
  // ClosestMode gives an index into the monitor's modes, which is turned here into a pointer into
  // the same vector.
  const auto at = ClosestMode(ModeOptions(monitor, transform), {width, height, ToMillihertz(rate)});
  return at ? &monitor.modes[*at] : nullptr;
}

LogicalMonitor MakeLogical(int x, int y, std::vector<std::string> connectors, bool primary = false,
                           double scale = 1, std::uint32_t transform = 0) {
  LogicalMonitor logical;
  logical.x = x;
  logical.y = y;
  logical.scale = scale;
  logical.transform = transform;
  logical.primary = primary;
  logical.connectors = std::move(connectors);
  return logical;
}

TEST(MutterLayout, TheDisplayIsThePrimaryMonitorElseTheFirstThatIsOn) {
  // "primary second" shows that the primary monitor wins over the order. "no primary" takes the
  // first logical monitor's connector. "mirror, first off" skips DP-1 because it has no current
  // mode. A connector that no monitor has, and an empty layout, both give no display.
  struct Case {
    const char* name;
    std::vector<LogicalMonitor> logical;
    bool dp1_on;
    const char* expected;  // null: no display
  } cases[] = {
      {"primary second",
       {MakeLogical(0, 0, {"DP-1"}), MakeLogical(800, 0, {"DP-2"}, true)},
       true,
       "DP-2"},
      {"no primary", {MakeLogical(0, 0, {"DP-2"}), MakeLogical(800, 0, {"DP-1"})}, true, "DP-2"},
      {"mirror, first off", {MakeLogical(0, 0, {"DP-1", "DP-2"}, true)}, false, "DP-2"},
      {"unknown connector", {MakeLogical(0, 0, {"HDMI-1"}, true)}, true, nullptr},
      {"nothing on", {}, true, nullptr},
  };
  for (const Case& c : cases) {
    State state;
    state.monitors = {MakeMonitor("DP-1", c.dp1_on), MakeMonitor("DP-2")};
    state.logical_monitors = c.logical;
    const auto display = FindDisplay(state);
    if (c.expected == nullptr) {
      EXPECT_FALSE(display) << c.name;
      continue;
    }
    ASSERT_TRUE(display) << c.name;
    EXPECT_EQ(display->monitor->connector, c.expected) << c.name;
    // The display's mode is the monitor's current one, the 800x600 mode from MakeMonitor.
    EXPECT_EQ(display->mode->width, 800) << c.name;
  }
}

TEST(MutterLayout, ChoosesTheModeOfTheSizeOnScreenWithTheClosestRate) {
  Monitor monitor = MakeMonitor("DP-1");
  monitor.modes.push_back(MakeMode(1280, 1024, 60));
  // The asked size must match a mode exactly, and then the nearest rate wins. 72 Hz is 3 from 75
  // and 12 from 60, so 75 is chosen, while 61 and 0 both land on 60. Transform 1 turns 768x1024
  // into the 1024x768 mode. Transform 3 is expected to turn 1024x768 into 768x1024, which no mode
  // has. 1280x1000 finds nothing even though 1280x1024 is listed.
  struct Case {
    std::uint32_t transform;
    int width, height;
    double rate;
    const char* expected;  // null: no such mode
  } cases[] = {
      {0, 1024, 768, 72, "1024x768@75.000000"},
      {0, 1024, 768, 61, "1024x768@60.000000"},
      {0, 1024, 768, 0, "1024x768@60.000000"},
      {0, 768, 1024, 60, nullptr},
      {1, 768, 1024, 75, "1024x768@75.000000"},  // a quarter turn: the size on screen
      {3, 1024, 768, 60, nullptr},
      {0, 1280, 1000, 60, nullptr},
  };
  for (const Case& c : cases) {
    const Mode* mode = Chosen(monitor, c.transform, c.width, c.height, c.rate);
    const std::string label = std::to_string(c.transform) + " " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + "@" + std::to_string(c.rate);
    if (c.expected == nullptr) {
      EXPECT_EQ(mode, nullptr) << label;
    } else {
      ASSERT_NE(mode, nullptr) << label;
      EXPECT_EQ(mode->id, c.expected) << label;
    }
  }
}

TEST(MutterLayout, OnATieTheCurrentModeStays) {
  Monitor monitor;
  monitor.connector = "DP-1";
  monitor.modes = {MakeMode(1024, 768, 70), MakeMode(1024, 768, 80, true)};
  // 75 Hz is 5 from both 70 and 80, so the current 80 Hz mode is kept.
  const Mode* mode = Chosen(monitor, 0, 1024, 768, 75);
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->current);
}

TEST(MutterLayout, PlannedLayoutMovesTheMonitorsRightOfAndBelowTheDisplay) {
  // In the logical layout, the display's size is divided by its scale. At scale 2, 800x600 takes
  // 400x300, so DP-2 starts at 800+400 and DP-3 at y 300. After the change to 1024x768 at scale 1,
  // they move to 800+1024 and y 768. DP-4 sits left of the display and keeps its place and its
  // 800x600 mode.
  struct Case {
    const char* name;
    LayoutMode layout;
    double scale;          // of the display's logical monitor
    int right_x, below_y;  // expected places of the neighbours after the change
    double new_scale;
  } cases[] = {
      {"physical", LayoutMode::kPhysical, 1, 1024, 768, 1},
      {"logical at 1", LayoutMode::kLogical, 1, 1024, 768, 1},
      // 800x600 at scale 2 is 400x300; 1024x768 offers only scale 1.
      {"logical, scale lost", LayoutMode::kLogical, 2, 1024, 768, 1},
  };
  for (const Case& c : cases) {
    State state;
    state.layout_mode = c.layout;
    state.monitors = {MakeMonitor("DP-1"), MakeMonitor("DP-2"), MakeMonitor("DP-3"),
                      MakeMonitor("DP-4")};
    const int width = c.layout == LayoutMode::kLogical ? static_cast<int>(800 / c.scale) : 800;
    const int height = c.layout == LayoutMode::kLogical ? static_cast<int>(600 / c.scale) : 600;
    state.logical_monitors = {
        MakeLogical(0, 0, {"DP-4"}),                   // left of the display: stays
        MakeLogical(800, 0, {"DP-1"}, true, c.scale),  // the display
        MakeLogical(800 + width, 0, {"DP-2"}),         // to its right
        MakeLogical(800, height, {"DP-3"}),            // below it
    };
    const auto display = FindDisplay(state);
    ASSERT_TRUE(display) << c.name;
    const Mode& target = display->monitor->modes[1];  // 1024x768@75
    const auto plan = PlanChange(state, *display, target, c.new_scale);
    ASSERT_TRUE(plan) << c.name;
    // The plan has one entry per logical monitor, in the state's order, and the indexes below rely
    // on that.
    ASSERT_EQ(plan->size(), 4u) << c.name;
    EXPECT_EQ((*plan)[0].x, 0) << c.name;
    EXPECT_EQ((*plan)[0].monitors[0].mode_id, "800x600@60.000000") << c.name;
    EXPECT_EQ((*plan)[1].x, 800) << c.name;
    EXPECT_TRUE((*plan)[1].primary) << c.name;
    EXPECT_EQ((*plan)[1].monitors[0].mode_id, target.id) << c.name;
    EXPECT_DOUBLE_EQ((*plan)[1].scale, c.new_scale) << c.name;
    EXPECT_EQ((*plan)[2].x, 800 + c.right_x) << c.name;
    EXPECT_EQ((*plan)[2].y, 0) << c.name;
    EXPECT_EQ((*plan)[3].x, 800) << c.name;
    EXPECT_EQ((*plan)[3].y, c.below_y) << c.name;
  }
}

TEST(MutterLayout, PlanGivesTheDisplayTheScaleAskedFor) {
  // In the logical layout, the neighbour follows the display's new logical width: 1024/2 = 512 at
  // scale 2, and 1024 at scale 1. In the physical layout it follows the mode's 1024, whatever the
  // scale.
  struct Case {
    LayoutMode layout;
    double old_scale, new_scale;
    int right_x;  // the neighbour's place after the change
  } cases[] = {
      {LayoutMode::kLogical, 1, 2, 512},  // 1024x768 at 2 is 512x384
      {LayoutMode::kLogical, 2, 2, 512},   {LayoutMode::kLogical, 2, 1, 1024},
      {LayoutMode::kPhysical, 2, 1, 1024},  // the mode's size, whatever the scale
      {LayoutMode::kPhysical, 1, 2, 1024},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.old_scale) + " to " + std::to_string(c.new_scale) +
                              (c.layout == LayoutMode::kLogical ? " logical" : " physical");
    State state;
    state.layout_mode = c.layout;
    state.monitors = {MakeMonitor("DP-1"), MakeMonitor("DP-2")};
    // MakeMonitor lists only scale 1 for 1024x768@60. Scale 2 is added so that the asked scale is
    // one the mode offers.
    state.monitors[0].modes[0].scales = {1.0, 2.0};  // 1024x768@60
    const int width = c.layout == LayoutMode::kLogical ? static_cast<int>(800 / c.old_scale) : 800;
    state.logical_monitors = {MakeLogical(0, 0, {"DP-1"}, true, c.old_scale),
                              MakeLogical(width, 0, {"DP-2"})};
    const auto display = FindDisplay(state);
    ASSERT_TRUE(display) << label;
    const auto plan = PlanChange(state, *display, state.monitors[0].modes[0], c.new_scale);
    ASSERT_TRUE(plan) << label;
    EXPECT_DOUBLE_EQ((*plan)[0].scale, c.new_scale) << label;
    EXPECT_EQ((*plan)[0].monitors[0].mode_id, state.monitors[0].modes[0].id) << label;
    EXPECT_EQ((*plan)[1].x, c.right_x) << label;
    // The neighbour keeps its scale of 1 and its 800x600 mode.
    EXPECT_DOUBLE_EQ((*plan)[1].scale, 1) << label;
    EXPECT_EQ((*plan)[1].monitors[0].mode_id, "800x600@60.000000") << label;
  }
}

// The display's logical size as mutter measures it: divided by the scale
// and rounded to the nearest in the logical layout mode, the mode's own in
// the physical one; a quarter turn swaps the sides.
TEST(MutterLayout, LogicalSizeOfTheDisplay) {
  // 1000/1.25 is exactly 800. 1200/1.4981273412704468 is about 800.9999998, which rounds to 801
  // where dropping the fraction would give 800. 1024/1.2487804889678955 is about 819.9999992,
  // giving 820. Transform 1 swaps 800x600 into 600x800, and the physical case keeps 1600x1200 at
  // scale 2.
  struct Case {
    int width, height;
    double scale;
    std::uint32_t transform;
    LayoutMode layout;
    int logical_width, logical_height;
  } cases[] = {
      {1600, 1200, 2, 0, LayoutMode::kLogical, 800, 600},
      {1000, 750, 1.25, 0, LayoutMode::kLogical, 800, 600},
      {1600, 1200, 1.4981273412704468, 0, LayoutMode::kLogical, 1068, 801},
      {1024, 768, 1.2487804889678955, 0, LayoutMode::kLogical, 820, 615},
      {1600, 1200, 2, 1, LayoutMode::kLogical, 600, 800},
      {1600, 1200, 2, 0, LayoutMode::kPhysical, 1600, 1200},
      {800, 600, 1, 0, LayoutMode::kLogical, 800, 600},
  };
  for (const Case& c : cases) {
    State state;
    state.layout_mode = c.layout;
    Monitor monitor;
    monitor.connector = "DP-1";
    monitor.modes = {MakeMode(c.width, c.height, 60, true, {1.0, c.scale})};
    state.monitors = {monitor};
    state.logical_monitors = {MakeLogical(0, 0, {"DP-1"}, true, c.scale, c.transform)};
    const auto display = FindDisplay(state);
    ASSERT_TRUE(display);
    const Size size = LogicalSizeOf(*display, c.layout);
    EXPECT_EQ(size.width, c.logical_width) << c.width << "x" << c.height << " at " << c.scale;
    EXPECT_EQ(size.height, c.logical_height) << c.width << "x" << c.height << " at " << c.scale;
  }
}

// The mode and scale that a change takes: the asked logical size at scale
// 1 where a mode of that size is listed, else a listed mode and a supported
// scale of at least 1 that show it (the scale closest to 1, then the rate);
// on the switch back, the replaced mode and scale while the monitor offers
// both, else the size at scale 1.
TEST(MutterLayout, ChoosesTheModeAndScaleThatShowTheAskedLogicalSize) {
  // These modes give the following logical sizes. 1600x1200 shows 1280x960 at scale 1.25 and
  // 800x600 at scale 2. Both 2048x1536 modes show 1024x768 at scale 2, so the rate decides between
  // them. 512x384 at 0.5 would show 1024x768 but is passed over, since its scale is below 1.
  // 1600x1200 would need scale 1.5625 to show 1024x768, which it does not list.
  Monitor monitor;
  monitor.connector = "DP-1";
  monitor.modes = {
      MakeMode(800, 600, 60, false, {1.0}),
      MakeMode(1000, 750, 60, false, {1.0, 1.25}),
      MakeMode(1600, 1200, 60, true, {1.0, 1.25, 1.4981273412704468, 2.0}),
      MakeMode(2048, 1536, 60, false, {1.0, 1.2487804889678955, 2.0}),
      MakeMode(2048, 1536, 75, false, {1.0, 2.0}),
      MakeMode(512, 384, 60, false, {0.5, 1.0}),  // a scale below 1 is never taken
  };
  // at_two and fractional name modes and scales that the monitor offers. unsupported names a
  // listed mode at a scale it does not offer, and unlisted names a size that no mode has.
  const ScaledMode at_two{"DP-1", 1600, 1200, 2};
  const ScaledMode unsupported{"DP-1", 1600, 1200, 1.75};
  const ScaledMode unlisted{"DP-1", 1400, 1050, 1.75};
  const ScaledMode fractional{"DP-1", 1000, 750, 1.25};
  // "restored scale no longer offered" asks for 914x686, which is 1600/1.75 and 1200/1.75 rounded.
  // Scale 1.75 is not offered, and no mode shows that size at an offered scale, so nothing is
  // chosen. "restored mode no longer listed" falls back to 800x600 at scale 1. In the physical
  // layout the scale changes no size, so 1024x768 needs a mode of that size itself, and none is
  // listed.
  struct Case {
    const char* name;
    LayoutMode layout;
    std::uint32_t transform;
    int width, height;
    double rate;
    const ScaledMode* restored;
    const char* mode;  // null: none
    double scale;
  } cases[] = {
      {"listed at 1", LayoutMode::kLogical, 0, 800, 600, 60, nullptr, "800x600@60.000000", 1},
      {"not listed: the scale nearest 1, then the rate", LayoutMode::kLogical, 0, 1024, 768, 75,
       nullptr, "2048x1536@75.000000", 2},
      {"not listed, turned", LayoutMode::kLogical, 1, 768, 1024, 60, nullptr, "2048x1536@60.000000",
       2},
      {"a fractional scale", LayoutMode::kLogical, 0, 1280, 960, 60, nullptr, "1600x1200@60.000000",
       1.25},
      {"restored", LayoutMode::kLogical, 0, 800, 600, 60, &at_two, "1600x1200@60.000000", 2},
      {"restored fractional", LayoutMode::kLogical, 0, 800, 600, 60, &fractional,
       "1000x750@60.000000", 1.25},
      {"restored scale no longer offered", LayoutMode::kLogical, 0, 914, 686, 60, &unsupported,
       nullptr, 0},
      {"restored mode no longer listed", LayoutMode::kLogical, 0, 800, 600, 60, &unlisted,
       "800x600@60.000000", 1},
      {"physical: a scale changes no size", LayoutMode::kPhysical, 0, 1024, 768, 60, nullptr,
       nullptr, 0},
      {"physical, restored", LayoutMode::kPhysical, 0, 1600, 1200, 60, &at_two,
       "1600x1200@60.000000", 2},
      {"no mode shows it", LayoutMode::kLogical, 0, 1280, 1000, 60, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    State state;
    state.layout_mode = c.layout;
    state.monitors = {monitor};
    // The logical monitor is at scale 1 in every case; the transform decides whether the asked
    // size is turned.
    state.logical_monitors = {MakeLogical(0, 0, {"DP-1"}, true, 1, c.transform)};
    const auto display = FindDisplay(state);
    ASSERT_TRUE(display) << c.name;
    const auto target =
        ChooseTarget(*display, c.layout, {c.width, c.height, ToMillihertz(c.rate)}, c.restored);
    if (c.mode == nullptr) {
      EXPECT_FALSE(target) << c.name;
      continue;
    }
    ASSERT_TRUE(target) << c.name;
    // target->mode is an index into the modes. The state holds a copy of monitor with the same
    // modes, so the local monitor is read at that index.
    EXPECT_EQ(monitor.modes[target->mode].id, c.mode) << c.name;
    EXPECT_DOUBLE_EQ(target->scale, c.scale) << c.name;
  }
}

TEST(MutterLayout, NoPlanWhenAMonitorOfTheLayoutHasNoCurrentMode) {
  // DP-2 is in the layout but has no current mode. The display DP-1 is still found, but there is
  // neither a plan nor a current configuration.
  State state;
  state.monitors = {MakeMonitor("DP-1"), MakeMonitor("DP-2", false)};
  state.logical_monitors = {MakeLogical(0, 0, {"DP-1"}, true), MakeLogical(800, 0, {"DP-2"})};
  const auto display = FindDisplay(state);
  ASSERT_TRUE(display);
  EXPECT_FALSE(PlanChange(state, *display, state.monitors[0].modes[0], 1));
  EXPECT_FALSE(CurrentConfig(state));
}

}  // namespace
}  // namespace liaison::mutter
