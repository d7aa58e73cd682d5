// The requests of a switch on an X screen, worked out without a server: the
// places of the lit CRTCs, the screen's size, and which CRTCs the requests
// set and which go dark while the screen changes size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/ScreenPlan.h"

namespace liaison {
namespace {

// Limits far from every size below, so only the cases that bring their own limits test the
// server's smallest and largest screen; the cases read them as smallest width, smallest height,
// largest width, largest height.
constexpr ScreenLimits kRoomy{64, 64, 32767, 32767};

// "screen 2048x768; 1024x768+0+0 1024x768+1024+0; set 0 1; dark first 1".
std::string Describe(const std::optional<ScreenPlan>& plan) {
  // An empty plan prints as "none", the text the refused cases expect.
  if (!plan) return "none";
  std::string text =
      "screen " + std::to_string(plan->screen_width) + "x" + std::to_string(plan->screen_height);
  // The first place follows "; " after the screen size, and every later place follows a single
  // space, so the places form one section.
  const char* separator = "; ";
  for (const CrtcPlace& p : plan->after) {
    text += separator + std::to_string(p.width) + "x" + std::to_string(p.height) + "+" +
            std::to_string(p.x) + "+" + std::to_string(p.y);
    separator = " ";
  }
  // Indices print in the order the plan holds them, and an empty list leaves the bare word, as in
  // "set; dark first".
  text += "; set";
  for (const std::size_t i : plan->changed) text += " " + std::to_string(i);
  text += "; dark first";
  for (const std::size_t i : plan->dark_first) text += " " + std::to_string(i);
  return text;
}

TEST(ScreenPlan, TheOthersKeepTheirPlaceAndWhatWouldNotFitGoesDarkFirst) {
  // `lit` holds the lit CRTCs' places in order, `switched` indexes into it, and `new_mode` false
  // means the output already shows the asked mode.
  struct Case {
    const char* name;
    std::vector<CrtcPlace> lit;
    std::size_t switched;
    std::int32_t width, height;
    bool new_mode;
    ScreenLimits limits;
    // For example, the second shrink case switches CRTC 0 from 1280x1024 to 1024x768, so CRTC 1
    // closes up to x 1024. The screen becomes 1824 (1024 + 800) by 768, and both old places reach
    // past it: 1024 is taller than 768, and 1280 + 800 = 2080 is wider than 1824. So both go dark
    // first.
    const char* plan;
  } cases[] = {
      {"one output grows",
       {{0, 0, 800, 600}},
       0,
       1024,
       768,
       true,
       kRoomy,
       "screen 1024x768; 1024x768+0+0; set 0; dark first"},
      {"one output shrinks: it does not fit the smaller screen as it is",
       {{0, 0, 1024, 768}},
       0,
       800,
       600,
       true,
       kRoomy,
       "screen 800x600; 800x600+0+0; set 0; dark first 0"},
      {"one output keeps its mode: nothing to set",
       {{0, 0, 1024, 768}},
       0,
       1024,
       768,
       false,
       kRoomy,
       "screen 1024x768; 1024x768+0+0; set; dark first"},
      {"another rate of the same size: set, in place",
       {{0, 0, 1024, 768}, {1024, 0, 800, 600}},
       0,
       1024,
       768,
       true,
       kRoomy,
       "screen 1824x768; 1024x768+0+0 800x600+1024+0; set 0; dark first"},
      {"grows, the other on its right moves along and fits the larger screen",
       {{0, 0, 800, 600}, {800, 0, 1024, 768}},
       0,
       1024,
       768,
       true,
       kRoomy,
       "screen 2048x768; 1024x768+0+0 1024x768+1024+0; set 0 1; dark first"},
      {"shrinks, the other on its right closes up and stands outside the smaller screen",
       {{0, 0, 1280, 1024}, {1280, 0, 800, 600}},
       0,
       1024,
       768,
       true,
       kRoomy,
       "screen 1824x768; 1024x768+0+0 800x600+1024+0; set 0 1; dark first 0 1"},
      {"the second grows, the first on its left is not set",
       {{0, 0, 1280, 1024}, {1280, 0, 800, 600}},
       1,
       1024,
       768,
       true,
       kRoomy,
       "screen 2304x1024; 1280x1024+0+0 1024x768+1280+0; set 1; dark first"},
      {"shrinks, the other below it moves up and stands below the smaller screen",
       {{0, 0, 1280, 1024}, {0, 1024, 800, 600}},
       0,
       1024,
       768,
       true,
       kRoomy,
       "screen 1024x1368; 1024x768+0+0 800x600+0+768; set 0 1; dark first 0 1"},
      {"one right, one below, one diagonal: each moves along its side of it",
       {{0, 0, 800, 600}, {800, 0, 640, 480}, {0, 600, 640, 480}, {2000, 2000, 640, 480}},
       0,
       1024,
       768,
       true,
       kRoomy,
       "screen 2864x2648; 1024x768+0+0 640x480+1024+0 640x480+0+768 640x480+2224+2168; "
       "set 0 1 2 3; dark first"},
      {"a screen below the server's smallest takes the smallest",
       {{0, 0, 800, 600}},
       0,
       640,
       480,
       true,
       {1024, 768, 4096, 4096},
       "screen 1024x768; 640x480+0+0; set 0; dark first"},
      {"a screen beyond the server's largest is no plan",
       {{0, 0, 800, 600}, {800, 0, 1024, 768}},
       0,
       1280,
       1024,
       true,
       {64, 64, 2048, 2048},
       "none"},
      {"a switched CRTC that is not in the list is no plan",
       {{0, 0, 800, 600}},
       1,
       1024,
       768,
       true,
       kRoomy,
       "none"},
  };
  // A whole plan is compared as one string, so a failure shows every field at once, with the
  // case's name.
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(PlanSwitch(c.lit, c.switched, c.width, c.height, c.new_mode, c.limits)),
              c.plan)
        << c.name;
  }
}

}  // namespace
}  // namespace liaison
