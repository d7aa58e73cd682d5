// The reports in the user's language: the placeholders of a message, the
// translator that a platform installs, and a report of the launcher that
// goes through it with its parts in the translation's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Messages.h"
#include "platform/memory/Memory.h"
#include "startup/Launcher.h"

namespace liaison {
namespace {

TEST(MessagesTest, PlaceholdersAreFilledInAnyOrder) {
  struct Case {
    const char* text;
    std::vector<std::string_view> args;
    const char* expected;
  };
  const Case cases[] = {
      {"{1} and {2}", {"a", "b"}, "a and b"},
      {"{2} before {1}", {"a", "b"}, "b before a"},
      {"{1}{1}", {"x"}, "xx"},
      // Without its argument a placeholder stays as it is, as do braces
      // that make none.
      {"{1} {2}", {"a"}, "a {2}"},
      {"{0} {} {x} {12", {"a"}, "{0} {} {x} {12"},
      {"{", {"a"}, "{"},
      {"no placeholder", {"a"}, "no placeholder"},
      // An argument is put in as it is, even when it looks like a placeholder.
      {"{1} {2}", {"{2}", "b"}, "{2} b"},
      {"{9}", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    switch (c.args.size()) {
      case 1:
        text = FillIn(c.text, {c.args[0]});
        break;
      case 2:
        text = FillIn(c.text, {c.args[0], c.args[1]});
        break;
      default:
        text = FillIn(c.text, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5],
                               c.args[6], c.args[7], c.args[8]});
    }
    EXPECT_EQ(text, c.expected);
  }
}

// A stand-in for a catalogue: a few messages in another order, one empty
// translation (a catalogue's fault), the rest missing.
const char* StandIn(const char* english) {
  if (std::strcmp(english,
                  "Cannot start the application \"{1}\": {2}. Check APPLICATION_NAME "
                  "in {3}.") == 0) {
    return "[{3}] [{1}] [{2}]";
  }
  if (std::strcmp(english, "The application was not started.") == 0) return "";
  return nullptr;
}

class Translated : public ::testing::Test {
 protected:
  void SetUp() override { SetTranslator(&StandIn); }
  void TearDown() override { SetTranslator(nullptr); }
};

TEST_F(Translated, MissingOrEmptyTranslationsKeepTheEnglishText) {
  EXPECT_EQ(Tr("The application was not started."), "The application was not started.");
  EXPECT_EQ(Tr("the display shows {1} after the change", {"800x600x32"}),
            "the display shows 800x600x32 after the change");
  SetTranslator(nullptr);
  EXPECT_EQ(Tr("Cannot start the application \"{1}\": {2}. Check APPLICATION_NAME in {3}.",
               {"a", "b", "c"}),
            "Cannot start the application \"a\": b. Check APPLICATION_NAME in c.");
}

TEST_F(Translated, TheLaunchersReportIsTheTranslationWithItsParts) {
  memory::Machine machine(1280, 1024, 32);
  machine.LinkFile() = "[APPLICATIONS]\nAPPLICATION_NAME=Atelier\n";
  machine.process.failure = "No such file or directory";
  std::vector<std::string> lines;
  EXPECT_EQ(
      RunLauncher(
          machine.platform, [&lines](std::string_view line) { lines.emplace_back(line); }, false),
      1);
  EXPECT_EQ(lines, std::vector<std::string>{"liaison: [/opt/app/liaison.ini] [/opt/app/Atelier] "
                                            "[No such file or directory]"});
}

}  // namespace
}  // namespace liaison
