// Several outputs: logical sizes under a scale, the neighbours' places after
// a switch, the record of replaced scales, and sway's account of its outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/OutputLayout.h"
#include "display/SwayOutputs.h"

namespace liaison {
namespace {

// Writes each output as "name WxH+x+y; " in list order, so a whole layout compares as one string
// and a failed check prints every rectangle at once; an empty list gives an empty string.
std::string Describe(const std::vector<OutputRect>& outputs) {
  std::string text;
  for (const OutputRect& o : outputs) {
    text += o.name + " " + std::to_string(o.width) + "x" + std::to_string(o.height) + "+" +
            std::to_string(o.x) + "+" + std::to_string(o.y) + "; ";
  }
  return text;
}

TEST(OutputLayout, LogicalLengthIsTheWholePartOfTheQuotient) {
  struct Case {
    std::int32_t device;
    double scale;
    std::int32_t logical;
  } cases[] = {
      {1600, 2, 800},  {1000, 1.25, 800}, {1024, 1, 1024}, {1001, 2, 500},
      {799, 1.5, 532}, {800, 0, 0},       {800, -1, 0},    {0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogicalLength(c.device, c.scale), c.logical) << c.device << " / " << c.scale;
  }
}

// mutter rounds to the nearest whole number where wlroots cuts.
TEST(OutputLayout, LogicalLengthToTheNearest) {
  // Each case holds both answers. 1001 / 2 = 500.5 cuts to 500 and rounds to 501.
  // 1.4981273412704468 × 1068 comes to a hair over 1600, so 1600 over that scale is a hair under
  // 1068: cutting gives 1067 and rounding gives 1068. The same happens with 1024 over
  // 1.2487804889678955, just under 820.
  struct Case {
    std::int32_t device;
    double scale;
    std::int32_t down, nearest;
  } cases[] = {
      {1600, 2, 800, 800},
      {1001, 2, 500, 501},
      {799, 1.5, 532, 533},
      {1600, 1.4981273412704468, 1067, 1068},
      {1024, 1.2487804889678955, 819, 820},
      {1000, 1.75, 571, 571},
      {800, 0, 0, 0},
      {0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogicalLength(c.device, c.scale, Rounding::kDown), c.down)
        << c.device << " / " << c.scale;
    EXPECT_EQ(LogicalLength(c.device, c.scale, Rounding::kNearest), c.nearest)
        << c.device << " / " << c.scale;
  }
}

// The switch back finds the entry of its output whose mode, under its
// scale, shows the size asked for, as the layer measures it.
TEST(OutputLayout, TheReplacedModeIsTheOutputsEntryOfTheAskedSize) {
  // DP-1 and DP-2 hold the same mode and scale, so the lookup must go by the output's name. DP-3
  // reaches 800x600 another way, by 1000 / 1.25 and 750 / 1.25.
  const std::vector<ScaledMode> record = {
      {"DP-1", 1600, 1200, 2}, {"DP-2", 1600, 1200, 2}, {"DP-3", 1000, 750, 1.25}};
  // The layer's measure divides both sides by the scale, cutting the fraction. The lookup calls it
  // on each entry it considers.
  const auto measure = [](const ScaledMode& m) {
    return LogicalSize{LogicalLength(m.width, m.scale), LogicalLength(m.height, m.scale)};
  };
  struct Case {
    const char* output;
    std::int32_t width, height;
    const ScaledMode* expected;
  } cases[] = {
      {"DP-1", 800, 600, &record[0]}, {"DP-2", 800, 600, &record[1]},
      {"DP-3", 800, 600, &record[2]}, {"DP-1", 1024, 768, nullptr},
      {"DP-4", 800, 600, nullptr},    {"DP-1", 600, 800, nullptr},
  };
  // A match returns the address of the record's own element, which EXPECT_EQ compares as a
  // pointer. A size the entry does not show (1024x768), an output with no entry (DP-4) and the
  // size turned (600x800) each give null.
  for (const Case& c : cases) {
    EXPECT_EQ(ReplacedMode(record, c.output, c.width, c.height, measure), c.expected)
        << c.output << " " << c.width << "x" << c.height;
  }
  // A measure that turns the picture a quarter.
  const auto turned = [&](const ScaledMode& m) {
    // The measure alone decides the match. With the sides swapped, DP-1's 1600x1200 at scale 2
    // measures 600x800, so the turned request that found nothing above now finds record[0].
    const LogicalSize size = measure(m);
    return LogicalSize{size.height, size.width};
  };
  EXPECT_EQ(ReplacedMode(record, "DP-1", 600, 800, turned), &record[0]);
}

TEST(OutputLayout, PreferredScaledTakesTheScaleNearestOneThenTheRate) {
  // These are four modes, by index, as width, height and rate in millihertz. Each candidate pairs
  // an index into this list with a scale.
  const std::vector<ModeOption> options = {{{2048, 1536, 60000}, false},
                                           {{2048, 1536, 75000}, false},
                                           {{1536, 1152, 60000}, true},
                                           {{512, 384, 60000}, false}};
  struct Case {
    const char* name;
    std::vector<ScaledChoice> candidates;
    Millihertz rate;
    std::optional<std::size_t> mode;
    double scale;
  } cases[] = {
      {"nearest 1", {{0, 2}, {2, 1.5}}, 60000, 2, 1.5},
      {"the rate between equal scales", {{0, 2}, {1, 2}}, 75000, 1, 2},
      {"the first on a tie", {{1, 2}, {0, 2}}, 67500, 1, 2},
      {"never below 1", {{3, 0.5}, {0, 2}}, 60000, 0, 2},
      {"below 1 alone", {{3, 0.5}}, 60000, std::nullopt, 0},
      {"a mode not listed", {{7, 1.25}}, 60000, std::nullopt, 0},
      {"nothing", {}, 60000, std::nullopt, 0},
  };
  // Of the candidates whose index is in the list and whose scale is not below 1, the scale nearest
  // 1 wins: 1.5 beats 2. Between equal scales, asking 75000 picks index 1. The tie case asks
  // 67500, which is 7500 from each rate, and expects the first candidate listed. A scale of 0.5
  // alone, index 7 past the four modes, or no candidates at all give nothing.
  for (const Case& c : cases) {
    const auto chosen = PreferredScaled(options, c.candidates, c.rate);
    // Cases that expect nothing skip the checks of mode and scale. The ASSERT ends the test before
    // an empty result would be dereferenced.
    if (!c.mode) {
      EXPECT_FALSE(chosen) << c.name;
      continue;
    }
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(chosen->mode, *c.mode) << c.name;
    EXPECT_DOUBLE_EQ(chosen->scale, c.scale) << c.name;
  }
}

TEST(OutputLayout, NeighboursToTheRightOrBelowMoveByTheChange) {
  struct Case {
    const char* name;
    const char* changed;
    std::vector<OutputRect> before;
    std::int32_t width;
    std::int32_t height;
    std::string after;
  } cases[] = {
      {"grows, the other on its right",
       "A",
       {{"A", 0, 0, 800, 600}, {"B", 800, 0, 1920, 1080}},
       1024,
       768,
       "A 1024x768+0+0; B 1920x1080+1024+0; "},
      {"shrinks back, the other on its right",
       "A",
       {{"A", 0, 0, 1024, 768}, {"B", 1024, 0, 1920, 1080}},
       800,
       600,
       "A 800x600+0+0; B 1920x1080+800+0; "},
      {"grows, the other on its left stays",
       "A",
       {{"B", 0, 0, 1920, 1080}, {"A", 1920, 0, 800, 600}},
       1024,
       768,
       "B 1920x1080+0+0; A 1024x768+1920+0; "},
      {"grows, the other below",
       "A",
       {{"A", 0, 0, 800, 600}, {"B", 0, 600, 1280, 1024}},
       1024,
       768,
       "A 1024x768+0+0; B 1280x1024+0+768; "},
      {"grows, one right and one below and one diagonal",
       "A",
       {{"A", 0, 0, 800, 600},
        {"R", 800, 0, 640, 480},
        {"D", 0, 600, 640, 480},
        {"X", 800, 600, 640, 480}},
       1024,
       768,
       "A 1024x768+0+0; R 640x480+1024+0; D 640x480+0+768; X 640x480+1024+768; "},
      {"an output above and to the left stays",
       "A",
       {{"U", -640, -480, 640, 480}, {"A", 0, 0, 800, 600}},
       1024,
       768,
       "U 640x480+-640+-480; A 1024x768+0+0; "},
      {"an output not named changes nothing",
       "Z",
       {{"A", 0, 0, 800, 600}, {"B", 800, 0, 640, 480}},
       1024,
       768,
       "A 800x600+0+0; B 640x480+800+0; "},
  };
  // Outputs that start at the changed output's old right edge move by its change in width, and
  // those that start at its old bottom edge move by its change in height. Diagonal X moves both
  // ways: A going from 800x600 to 1024x768 takes R from x 800 to 1024 and D from y 600 to 768.
  // Outputs to the left or above stay put, nothing moves when the name is not in the list, and the
  // list keeps its order.
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(MoveNeighbours(c.before, c.changed, c.width, c.height)), c.after) << c.name;
  }
}

TEST(OutputLayout, ASwitchAndItsReverseGiveBackTheLayout) {
  const std::vector<OutputRect> before = {
      {"B", 0, 0, 1280, 1024}, {"A", 1280, 0, 800, 600}, {"C", 2080, 0, 640, 480}};
  // A grows by 224 pixels, so C moves from 2080 to 2304. Switching A back to 800x600 moves C back
  // by the same 224, which gives the starting layout, and B on the left never moves.
  const auto switched = MoveNeighbours(before, "A", 1024, 768);
  EXPECT_EQ(Describe(switched), "B 1280x1024+0+0; A 1024x768+1280+0; C 640x480+2304+0; ");
  EXPECT_EQ(Describe(MoveNeighbours(switched, "A", 800, 600)), Describe(before));
}

TEST(OutputLayout, TheRecordOfScalesReadsBackAsWritten) {
  const std::vector<ScaledMode> modes = {{"HEADLESS-1", 1600, 1200, 2},
                                         {"DP-2", 1000, 750, 1.25},
                                         {"an output with spaces", 3840, 2160, 1.5}};
  // Every field must come back equal, including a name with spaces. The scales 1.25 and 1.5 are
  // compared exactly, so the text must carry these doubles without loss. An empty list must also
  // come back as a present but empty result.
  const auto back = ParseScaledModes(FormatScaledModes(modes));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), modes.size());
  for (std::size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ((*back)[i].output, modes[i].output);
    EXPECT_EQ((*back)[i].width, modes[i].width);
    EXPECT_EQ((*back)[i].height, modes[i].height);
    EXPECT_EQ((*back)[i].scale, modes[i].scale);
  }
  const auto empty = ParseScaledModes(FormatScaledModes({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(OutputLayout, ADamagedRecordIsNoRecord) {
  const std::string form = "liaison output scales 1\n";
  // Each text must give no result at all rather than part of a list. They are: an empty text; a
  // header with another number or none; a missing final line end; a missing or empty field; width
  // and height joined; a zero or negative size; a scale of zero, negative, nan or 1000; an
  // eleven-digit width; the same output twice; a blank line; and binary bytes.
  const char* damaged[] = {
      "",
      "liaison output scales 2\n1600 1200 2 A\n",
      "1600 1200 2 A\n",
      "liaison output scales 1",  // no line end
      "liaison output scales 1\n1600 1200 2 A",
      "liaison output scales 1\n1600 1200 A\n",
      "liaison output scales 1\n1600 1200 2\n",
      "liaison output scales 1\n1600 1200 2 \n",
      "liaison output scales 1\n1600x1200 2 A\n",
      "liaison output scales 1\n0 1200 2 A\n",
      "liaison output scales 1\n1600 -1 2 A\n",
      "liaison output scales 1\n1600 1200 0 A\n",
      "liaison output scales 1\n1600 1200 -2 A\n",
      "liaison output scales 1\n1600 1200 nan A\n",
      "liaison output scales 1\n1600 1200 1000 A\n",
      "liaison output scales 1\n99999999999 1200 2 A\n",
      "liaison output scales 1\n1600 1200 2 A\n800 600 1 A\n",
      "liaison output scales 1\n\n",
      "\x89PNG\r\n\x1a\n",
  };
  for (const char* text : damaged) {
    EXPECT_FALSE(ParseScaledModes(text).has_value()) << text;
  }
}

TEST(OutputLayout, RememberReplacesOrDropsTheOutputsEntry) {
  std::vector<ScaledMode> modes = {{"A", 1600, 1200, 2}, {"B", 1000, 750, 1.25}};
  const ScaledMode again{"A", 2048, 1536, 2};
  // Remembering removes the named output's entry and adds the given one at the end, so A ends up
  // behind B.
  modes = Remember(modes, "A", &again);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].output, "B");
  EXPECT_EQ(modes[1].width, 2048);
  // A null entry only removes. Naming an output that has no entry, as with C below, leaves the
  // list as it was.
  modes = Remember(modes, "B", nullptr);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].output, "A");
  modes = Remember(modes, "C", nullptr);
  EXPECT_EQ(modes.size(), 1u);
}

constexpr const char* kTwoOutputs = R"([
 {"id": 3, "type": "output", "name": "HEADLESS-1", "active": true, "focused": false,
  "rect": {"x": 0, "y": 0, "width": 800, "height": 600}, "scale": 2.0,
  "current_mode": {"width": 1600, "height": 1200, "refresh": 60000},
  "modes": [], "make": "headless", "model": "headless", "nodes": [{"a": [1, 2, {"b": null}]}]},
 {"name": "HEADLESS-2", "active": true, "focused": true, "scale": 1.25,
  "rect": {"x": 800, "y": 0, "width": 800, "height": 600},
  "current_mode": {"width": 1000, "height": 750, "refresh": 60000}},
 {"name": "DP-\u00e9\ud83d\ude00", "active": false, "focused": false, "scale": -1.0,
  "rect": {"x": 0, "y": 0, "width": 0, "height": 0}}
])";

TEST(SwayOutputs, AnAnswerOfSwaysIsRead) {
  // The name and flags are read directly, the mode size comes from current_mode, and the place and
  // logical size come from rect.
  const auto outputs = ReadSwayOutputs(kTwoOutputs);
  ASSERT_TRUE(outputs.has_value());
  ASSERT_EQ(outputs->size(), 3u);
  const SwayOutput& first = (*outputs)[0];
  EXPECT_EQ(first.name, "HEADLESS-1");
  EXPECT_FALSE(first.focused);
  EXPECT_TRUE(first.active);
  EXPECT_EQ(first.mode_width, 1600);
  EXPECT_EQ(first.mode_height, 1200);
  EXPECT_EQ(first.scale, 2.0);
  EXPECT_EQ(first.width, 800);
  const SwayOutput& second = (*outputs)[1];
  EXPECT_TRUE(second.focused);
  EXPECT_EQ(second.scale, 1.25);
  EXPECT_EQ(second.x, 800);
  EXPECT_EQ(second.mode_width, 1000);
  const SwayOutput& third = (*outputs)[2];
  EXPECT_EQ(third.name, "DP-\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_FALSE(third.active);
  // An output with no current_mode keeps a mode width of 0.
  EXPECT_EQ(third.scale, 1.0);  // sway's -1 for an output that is off
  EXPECT_EQ(third.mode_width, 0);
}

TEST(SwayOutputs, WhatIsNotAnAnswerIsRefusedWithoutHarm) {
  std::string deep(10000, '[');
  // Every text here must be refused whole. They are: a top level that is not an array; a name that
  // is a number or is missing; unclosed brackets or strings; text after the array; a bad or short
  // escape; a number outside the range of a double; a bare minus sign; a trailing comma; a missing
  // colon; a misspelt literal; a raw line break inside a string; ten thousand nested brackets; and
  // the good answer cut off after 200 characters.
  const std::string cases[] = {
      "",
      "{}",
      "[{\"name\": 3}]",
      "[{\"active\": true}]",
      "[{\"name\": \"A\"}",
      "[{\"name\": \"A\"}] x",
      "[{\"name\": \"A\\q\"}]",
      "[{\"name\": \"A\\u12\"}]",
      "[{\"name\": \"A}]",
      "[{\"name\": \"A\", \"scale\": 1e999}]",
      "[{\"name\": \"A\", \"scale\": -}]",
      "[{\"name\": \"A\",}]",
      "[{\"name\" \"A\"}]",
      "[tru]",
      "[{\"name\": \"line\nbreak\"}]",
      deep,
      std::string(kTwoOutputs).substr(0, 200),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(ReadSwayOutputs(text).has_value()) << text.substr(0, 60);
  }
}

TEST(SwayOutputs, FieldsOfAnotherTypeKeepTheirDefaults) {
  // A field of the wrong JSON type does not refuse the answer; it keeps its default. The flags
  // stay false, the scale stays 1.0, and sizes and places stay 0. A fractional x and a y too large
  // for the field also read as 0.
  const auto outputs = ReadSwayOutputs(
      R"([{"name": "A", "focused": 1, "active": "yes", "scale": "2", "current_mode": [],
           "rect": {"x": 1.5, "y": 99999999999, "width": null}}])");
  ASSERT_TRUE(outputs.has_value());
  ASSERT_EQ(outputs->size(), 1u);
  const SwayOutput& a = (*outputs)[0];
  EXPECT_FALSE(a.focused);
  EXPECT_FALSE(a.active);
  EXPECT_EQ(a.scale, 1.0);
  EXPECT_EQ(a.mode_width, 0);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, 0);
  // An empty array is a valid answer with no outputs, unlike the text "{}", which is refused.
  const auto none = ReadSwayOutputs("[]");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace liaison
