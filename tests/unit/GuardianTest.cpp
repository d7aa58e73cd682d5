// The guardian's work once the program has let go of their channel: the
// saved mode comes back unless the program settled the mode itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory/Memory.h"
#include "startup/Guardian.h"

namespace liaison {
namespace {

// AfterWatch leaves the mode alone only when the received text is exactly "confirmed". An empty,
// partial, repeated or differently cased text counts as the program being gone, and the saved mode
// is put back. An empty report means success. MustPutBack must reach the same decision from the
// received text alone.
TEST(Guardian, PutsTheSavedModeBackUnlessTheProgramSettledIt) {
  struct Received {
    const char* what;
    const char* received;
    const char* mode_after;
  };
  const Received cases[] = {
      {"the word: settled", "confirmed", "1024x768x16"},
      {"nothing: the program is gone", "", "800x600x16"},
      {"part of the word: gone while writing it", "confir", "800x600x16"},
      {"more than the word", "confirmed\nconfirmed", "800x600x16"},
      {"another word", "Confirmed", "800x600x16"},
  };
  for (const Received& c : cases) {
    SCOPED_TRACE(c.what);
    // The display starts at 1024x768x16, unlike the saved 800x600x16, so the mode afterwards shows
    // whether a put-back happened.
    memory::Display display(1024, 768, 16);
    EXPECT_EQ(AfterWatch(c.received, "800x600x16", display), "");
    EXPECT_EQ(display.Mode(), c.mode_after);
    EXPECT_EQ(MustPutBack(c.received), std::string(c.mode_after) == "800x600x16");
  }
}

// On a failed put-back AfterWatch returns a report and leaves the display as it was. A refused
// size yields a full sentence naming the mode. Saved text that does not parse, whether empty, with
// two parts, non-numeric or with depth 99999, yields a short reason quoting it.
TEST(Guardian, SaysWhyTheSavedModeCouldNotComeBack) {
  struct Failure {
    const char* what;
    const char* saved;
    bool refuse;
    const char* report;
  };
  const Failure cases[] = {
      {"refused", "800x600x16", true,
       "Cannot put the display back to 800x600x16 after the program ended during its countdown: "
       "the display does not offer that mode."},
      {"one separator", "800x600", false, "the saved mode \"800x600\" is not a display mode"},
      {"not a number", "800xtallx16", false,
       "the saved mode \"800xtallx16\" is not a display mode"},
      {"out of range", "800x600x99999", false,
       "the saved mode \"800x600x99999\" is not a display mode"},
      {"empty", "", false, "the saved mode \"\" is not a display mode"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    memory::Display display(1024, 768, 16);
    // The saved text parses, but the display now refuses 800x600.
    if (c.refuse) display.refused_sizes.insert({800, 600});
    EXPECT_EQ(AfterWatch("", c.saved, display), c.report);
    EXPECT_EQ(display.Mode(), "1024x768x16");
  }
}

}  // namespace
}  // namespace liaison
