// The rules that every display layer follows for modes: what a record asks
// for, which mode answers it, and the record that a query fills.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ModeRecord.h"
#include "display/DisplayModes.h"

namespace liaison {
namespace {

constexpr std::uint32_t kSize = DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr std::uint32_t kAll = DM_BITSPERPEL | kSize | DM_DISPLAYFREQUENCY;

std::string Describe(const ScreenMode& mode) {
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
         std::to_string(mode.rate);
}

// Requested takes each field the record names from the record and every other field from the
// current mode. The record's frequency is in hertz and is multiplied by 1000, so 60 becomes 60'000
// mHz, while 0 and 1 both fall back to the current rate. The last case needs the product in more
// than 32 bits: 0xFFFFFFFF times 1000 must come out whole.
TEST(DisplayModes, TheRecordAsksForTheFieldsItNamesAndTheCurrentOnesForTheOthers) {
  // The current mode's 75'000 mHz is the rate every case without a usable frequency expects.
  const ScreenMode current{800, 600, 75'000};
  struct Case {
    const char* name;
    DISPLAY_MODE wanted;
    ScreenMode asked;
  } cases[] = {
      {"everything named", ModeRecord(kAll, 1024, 768, 32, 60), {1024, 768, 60'000}},
      {"frequency 0 is the default rate", ModeRecord(kAll, 1024, 768, 32, 0), {1024, 768, 75'000}},
      {"frequency 1 is the default rate", ModeRecord(kAll, 1024, 768, 32, 1), {1024, 768, 75'000}},
      {"frequency 2 is a rate", ModeRecord(kAll, 1024, 768, 32, 2), {1024, 768, 2'000}},
      {"frequency not named", ModeRecord(kSize, 1024, 768, 32, 85), {1024, 768, 75'000}},
      {"width alone", ModeRecord(DM_PELSWIDTH, 1024, 768, 32, 85), {1024, 600, 75'000}},
      {"height alone", ModeRecord(DM_PELSHEIGHT, 1024, 768, 32, 85), {800, 768, 75'000}},
      {"rate alone", ModeRecord(DM_DISPLAYFREQUENCY, 1024, 768, 32, 85), {800, 600, 85'000}},
      {"nothing named", ModeRecord(0, 1024, 768, 32, 85), {800, 600, 75'000}},
      {"largest record values",
       ModeRecord(kAll, 0xFFFFFFFFu, 0xFFFFFFFFu, 32, 0xFFFFFFFFu),
       {0xFFFFFFFFll, 0xFFFFFFFFll, 0xFFFFFFFFll * 1000}},
  };
  for (const Case& c : cases) {
    const ScreenMode asked = Requested(c.wanted, current);
    EXPECT_EQ(Describe(asked), Describe(c.asked)) << c.name;
  }
}

// DepthRefused is true only when DM_BITSPERPEL is among the fields and the asked depth differs
// from the shown one. Without that bit any depth passes, so kSize with 16 asked on 32 shown is
// accepted. With the bit, depth 0 is refused because 0 is not 32.
TEST(DisplayModes, OnlyANamedOtherDepthIsRefused) {
  struct Case {
    std::uint32_t fields;
    std::int16_t wanted;
    std::int16_t shown;
    bool refused;
  } cases[] = {
      {kAll, 32, 32, false},  {kAll, 16, 32, true},         {kAll, 32, 24, true},
      {kSize, 16, 32, false}, {DM_BITSPERPEL, 0, 32, true}, {0, 8, 32, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DepthRefused(ModeRecord(c.fields, 1024, 768, c.wanted, 60), c.shown), c.refused)
        << "word " << std::hex << c.fields << std::dec << ", " << c.wanted << " bits asked, "
        << c.shown << " shown";
  }
}

// ClosestMode keeps only modes whose width and height both equal the asked ones, then takes the
// smallest rate distance and returns its index, or nullopt when no mode matches. For 1024x768 at
// 62'000, the distances to modes 1, 2, 3 and 6 are 2'000, 13'020, 23'000 and 12'980, so index 1
// wins.
TEST(DisplayModes, TheClosestRateAmongTheModesOfTheAskedSizeWins) {
  // Listed in this order; "*" marks the mode on show.
  const std::vector<ModeOption> listed = {
      {{800, 600, 60'000}, false},   // 0
      {{1024, 768, 60'000}, false},  // 1
      {{1024, 768, 75'020}, true},   // 2 *
      {{1024, 768, 85'000}, false},  // 3
      {{768, 1024, 70'000}, false},  // 4 the size turned a quarter
      {{1280, 1024, 0}, false},      // 5 no fixed rate
      {{1024, 768, 74'980}, false},  // 6 as far from 75 Hz as the current
      {{1152, 864, 70'000}, false},  // 7
      {{1152, 864, 80'000}, false},  // 8 as far from 75 Hz as the one before
  };
  struct Case {
    const char* name;
    ScreenMode asked;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"exact rate", {1024, 768, 85'000}, 3},
      {"closest below", {1024, 768, 62'000}, 1},
      {"closest above", {1024, 768, 82'000}, 3},
      {"far above all", {1024, 768, 200'000}, 3},
      {"far below all", {1024, 768, 1'000}, 1},
      {"a tie with the current mode keeps it", {1024, 768, 75'000}, 2},
      {"a tie between others takes the first", {1152, 864, 75'000}, 7},
      {"the only mode of the size, whatever the rate", {800, 600, 85'000}, 0},
      {"width and height are not swapped", {768, 1024, 60'000}, 4},
      {"a mode without a fixed rate", {1280, 1024, 60'000}, 5},
      {"no mode of the size", {1280, 800, 60'000}, std::nullopt},
      {"no mode of the height", {1024, 600, 60'000}, std::nullopt},
  };
  // For 1152x864 at 75'000, modes 7 and 8 are both 5'000 away and neither is current, so the
  // earlier one, 7, is chosen.
  for (const Case& c : cases) {
    EXPECT_EQ(ClosestMode(listed, c.asked), c.chosen) << c.name;
  }
}

// All tied rates here are 5'000 mHz from the asked 75'000. The current mode beats an equal one
// listed before or after it, but not a closer one: 76'000 is only 1'000 away. An empty list gives
// nullopt.
TEST(DisplayModes, OnATieTheCurrentModeWinsWhereverItIsListed) {
  struct Case {
    const char* name;
    std::vector<ModeOption> listed;
    std::size_t chosen;
  } cases[] = {
      {"current first", {{{1024, 768, 70'000}, true}, {{1024, 768, 80'000}, false}}, 0},
      {"current last", {{{1024, 768, 70'000}, false}, {{1024, 768, 80'000}, true}}, 1},
      {"current between",
       {{{1024, 768, 70'000}, false}, {{1024, 768, 80'000}, true}, {{1024, 768, 70'000}, false}},
       1},
      {"no current", {{{1024, 768, 80'000}, false}, {{1024, 768, 70'000}, false}}, 0},
      {"a closer one beats the current",
       {{{1024, 768, 70'000}, true}, {{1024, 768, 76'000}, false}},
       1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClosestMode(c.listed, {1024, 768, 75'000}), c.chosen) << c.name;
  }
  EXPECT_EQ(ClosestMode({}, {1024, 768, 75'000}), std::nullopt);
}

// ToMillihertz rounds to the nearest whole millihertz. 74.9996 Hz is 74'999.6 mHz, which goes up
// to 75'000, while 74.9994 Hz goes down to 74'999. 0.0004 Hz is 0.4 mHz and becomes 0.
TEST(DisplayModes, RatesCompareInWholeMillihertz) {
  struct Case {
    double hertz;
    Millihertz rate;
  } cases[] = {
      {60, 60'000}, {59.94, 59'940}, {74.9996, 75'000}, {74.9994, 74'999}, {0, 0}, {0.0004, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToMillihertz(c.hertz), c.rate) << c.hertz;
}

TEST(DisplayModes, AQueryFillsItsFieldsAndKeepsTheOthers) {
  DISPLAY_MODE mode;
  // Filling every byte with 0x5A lets each check tell a field FillQueried wrote from one it left
  // alone.
  std::memset(&mode, 0x5A, sizeof mode);
  FillQueried(mode, "DP-1", {1024, 768, 59'940}, 24);

  EXPECT_STREQ(mode.dmDeviceName, "DP-1");
  EXPECT_EQ(mode.dmSpecVersion, 0x0401);
  EXPECT_EQ(mode.dmDriverVersion, 0);
  EXPECT_EQ(mode.dmSize, sizeof(DISPLAY_MODE));
  EXPECT_EQ(mode.dmDriverExtra, 0);
  // dmFields becomes kAll even though the record held 0x5A bytes. The 59'940 mHz rate is stored as
  // the rounded 60 Hz.
  EXPECT_EQ(mode.dmFields, kAll);
  EXPECT_EQ(mode.dmBitsPerPel, 24);
  EXPECT_EQ(mode.dmBitsPerPelHigh, 0);
  EXPECT_EQ(mode.dmPelsWidth, 1024u);
  EXPECT_EQ(mode.dmPelsHeight, 768u);
  EXPECT_EQ(mode.dmDisplayFlags, 0u);
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  // What a query does not answer stays as the caller left it.
  EXPECT_EQ(mode.dmOrientation, 0x5A5A);
  EXPECT_EQ(mode.dmCollate, 0x5A5A);
  EXPECT_EQ(mode.dmUnusedPadding, 0x5A5A);
  for (char c : mode.dmFormName) EXPECT_EQ(c, 0x5A);
}

// The rounding is half up: 59'500 mHz gives 60 and 59'499 gives 59. Anything under 500 mHz, like
// 400, gives 0.
TEST(DisplayModes, TheFrequencyIsTheRateRoundedToWholeHertz) {
  struct Case {
    Millihertz rate;
    std::uint32_t frequency;
  } cases[] = {
      {60'000, 60}, {59'940, 60}, {59'500, 60}, {59'499, 59}, {74'980, 75}, {0, 0}, {400, 0},
  };
  for (const Case& c : cases) {
    DISPLAY_MODE mode{};
    FillQueried(mode, "", {800, 600, c.rate}, 32);
    EXPECT_EQ(mode.dmDisplayFrequency, c.frequency) << c.rate << " mHz";
  }
}

// CopyDeviceName keeps at most 31 bytes so the terminating NUL fits in 32. It drops a UTF-8
// character that would not fit whole, and it sets every byte after the kept name to NUL.
TEST(DisplayModes, TheDeviceNameIsCutBeforeTheFieldsEndWithoutSplittingACharacter) {
  const std::string thirty(30, 'a');
  struct Case {
    const char* name;
    std::string device;
    std::string kept;
  } cases[] = {
      {"short", "HDMI-1", "HDMI-1"},
      {"empty", "", ""},
      {"31 bytes fit", thirty + "b", thirty + "b"},
      {"32 bytes lose the last", thirty + "bc", thirty + "b"},
      {"much longer", std::string(100, 'x'), std::string(31, 'x')},
      // "é" is two bytes: at bytes 30 and 31 it would be cut in half.
      {"a character across the end goes whole", thirty + "\xC3\xA9", thirty},
      {"a character that ends at the end stays", std::string(29, 'a') + "\xC3\xA9" + "z",
       std::string(29, 'a') + "\xC3\xA9"},
      // "€" is three bytes, from byte 29 to byte 31.
      {"a three-byte character across the end", std::string(29, 'a') + "\xE2\x82\xAC",
       std::string(29, 'a')},
  };
  for (const Case& c : cases) {
    char field[32];
    // The 'Q' fill shows any byte that CopyDeviceName leaves unwritten, which the NUL loop below
    // would then catch.
    std::memset(field, 'Q', sizeof field);
    CopyDeviceName(field, c.device);
    EXPECT_EQ(std::string(field), c.kept) << c.name;
    // Every byte from the end of the kept name to the end of the field must be NUL, not only the
    // first one.
    for (std::size_t i = c.kept.size(); i < sizeof field; ++i) {
      EXPECT_EQ(field[i], '\0') << c.name << ", byte " << i;
    }
  }
}

}  // namespace
}  // namespace liaison
