// The X11 layer on a test X server with several lit outputs: a switch of the
// display moves the outputs to its right or below it along with its edge,
// and the switch back puts every output where it was. Every layout that a
// test expects is read back with `xrandr --query`, as a user would see it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/ModeRecord.h"
#include "TestServer.h"
#include "platform/x11/X11Display.h"

namespace liaison {
namespace {

constexpr std::uint32_t kSize = DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr std::uint32_t kSizeAndRate = kSize | DM_DISPLAYFREQUENCY;

// What `xrandr --query` shows of an output.
struct OutputShown {
  std::string name;
  bool connected = false;
  bool primary = false;
  bool lit = false;
  int x = 0, y = 0;                          // its place on the screen
  unsigned width = 0, height = 0;            // its size there
  unsigned mode_width = 0, mode_height = 0;  // its current mode's
  std::string rate;                          // as xrandr prints it
};

struct LayoutShown {
  unsigned screen_width = 0, screen_height = 0;
  std::vector<OutputShown> outputs;
  std::string text;  // what xrandr printed, without the lists of modes

  const OutputShown* Find(const std::string& name) const {
    for (const OutputShown& output : outputs) {
      if (output.name == name) return &output;
    }
    return nullptr;
  }
  // The screen and where the lit outputs stand: "screen 2048x768;
  // DUMMY0 1024x768+0+0; DUMMY1 1024x768+1024+0".
  std::string Places() const {
    std::string places =
        "screen " + std::to_string(screen_width) + "x" + std::to_string(screen_height);
    for (const OutputShown& o : outputs) {
      if (!o.lit) continue;
      places += "; " + o.name + " " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                "+" + std::to_string(o.x) + "+" + std::to_string(o.y);
    }
    return places;
  }
  // All of that with every lit output's mode, rate and primary mark.
  std::string Everything() const {
    std::string text = Places();
    for (const OutputShown& o : outputs) {
      if (!o.lit) continue;
      text += "\n" + o.name + (o.primary ? " primary" : "") + " mode " +
              std::to_string(o.mode_width) + "x" + std::to_string(o.mode_height) + " at " + o.rate;
    }
    return text;
  }
};

LayoutShown Xrandr() {
  LayoutShown shown;
  const std::string text = Run("xrandr --query");
  static const std::regex screen(R"(^Screen \d+: .*current (\d+) x (\d+),)");
  static const std::regex output(
      R"(^(\S+) (connected|disconnected)( primary)?(?: (\d+)x(\d+)\+(-?\d+)\+(-?\d+))?)");
  static const std::regex mode(R"(^\s+(\d+)x(\d+)\S*\s+(.*)$)");
  static const std::regex rate(R"(([0-9.]+)\*)");
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  std::string printed;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != ' ') printed += line + "\n";
    if (std::regex_search(line, match, screen)) {
      shown.screen_width = std::stoul(match[1]);
      shown.screen_height = std::stoul(match[2]);
    } else if (std::regex_search(line, match, output)) {
      OutputShown& o = shown.outputs.emplace_back();
      o.name = match[1];
      o.connected = match[2] == "connected";
      o.primary = match[3].matched;
      o.lit = match[4].matched;
      if (o.lit) {
        o.width = std::stoul(match[4]);
        o.height = std::stoul(match[5]);
        o.x = std::stoi(match[6]);
        o.y = std::stoi(match[7]);
      }
    } else if (!shown.outputs.empty() && shown.outputs.back().rate.empty() &&
               std::regex_search(line, match, mode)) {
      // The current mode is marked with a star after its rate.
      const std::string rates = match[3];
      std::smatch current;
      if (std::regex_search(rates, current, rate)) {
        OutputShown& o = shown.outputs.back();
        o.mode_width = std::stoul(match[1]);
        o.mode_height = std::stoul(match[2]);
        o.rate = current[1];
      }
    }
  }
  shown.text = printed;
  return shown;
}

// The pairs of lit outputs that share pixels, e.g. "DUMMY0/DUMMY1 ".
std::string Overlaps(const LayoutShown& shown) {
  std::string overlaps;
  for (std::size_t i = 0; i < shown.outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.outputs.size(); ++j) {
      const OutputShown& a = shown.outputs[i];
      const OutputShown& b = shown.outputs[j];
      if (!a.lit || !b.lit) continue;
      const bool apart =
          a.x + static_cast<int>(a.width) <= b.x || b.x + static_cast<int>(b.width) <= a.x ||
          a.y + static_cast<int>(a.height) <= b.y || b.y + static_cast<int>(b.height) <= a.y;
      if (!apart) overlaps += a.name + "/" + b.name + " ";
    }
  }
  return overlaps;
}

void XrandrSet(const std::string& arguments) {
  int status = -1;
  const std::string output = Run("xrandr " + arguments, &status);
  ASSERT_EQ(status, 0) << "xrandr " << arguments << ": " << output;
}

// The outputs that the cases light besides the first one. The dummy driver
// shows them disconnected and without modes until they are first lit; from
// then on they are connected with the modes of the server's monitor.
const char* const kOtherOutputs[] = {"DUMMY1", "DUMMY2"};

class X11LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = UseTestServer(LIAISON_X11_LAYOUT_DISPLAY_FILE);
    ASSERT_EQ(problem, "");
    for (const char* name : kOtherOutputs) {
      const OutputShown* output = Xrandr().Find(name);
      ASSERT_NE(output, nullptr) << "the test server has no output " << name;
      if (output->connected) continue;
      XrandrSet(std::string("--addmode ") + name + " 640x480");
      XrandrSet(std::string("--output ") + name + " --mode 640x480 --right-of DUMMY0");
      XrandrSet(std::string("--output ") + name + " --off");
      ASSERT_TRUE(Xrandr().Find(name)->connected) << Xrandr().text;
    }
    std::string error;
    display_ = X11Display::Open(error);
    ASSERT_NE(display_, nullptr) << error;
  }

  std::unique_ptr<X11Display> display_;
};

struct LayoutCase {
  const char* name;
  // The xrandr arguments that lay the outputs out before the switch.
  const char* start;
  // The display that the switch changes, and the mode it asks for (rate 0:
  // the current one).
  const char* display;
  unsigned width, height, rate;
  // The screen and the lit outputs after the switch, as LayoutShown::Places.
  const char* after;
};

// Each start names every output's mode, rate and place, the primary one
// (or none) and turns the third output off when it is not used.
const LayoutCase kCases[] = {
    {"the primary grows, the other on its right moves along",
     "--output DUMMY0 --mode 800x600 --rate 60 --pos 0x0 --primary "
     "--output DUMMY1 --mode 1024x768 --rate 60 --pos 800x0 --output DUMMY2 --off",
     "DUMMY0", 1024, 768, 0, "screen 2048x768; DUMMY0 1024x768+0+0; DUMMY1 1024x768+1024+0"},
    {"the primary shrinks, the other on its right closes up",
     "--output DUMMY0 --mode 1280x1024 --pos 0x0 --primary "
     "--output DUMMY1 --mode 800x600 --rate 75 --pos 1280x0 --output DUMMY2 --off",
     "DUMMY0", 1024, 768, 0, "screen 1824x768; DUMMY0 1024x768+0+0; DUMMY1 800x600+1024+0"},
    {"the small primary on the right grows, the other on its left stays",
     "--output DUMMY0 --mode 1280x1024 --pos 0x0 "
     "--output DUMMY1 --mode 800x600 --rate 60 --pos 1280x0 --primary --output DUMMY2 --off",
     "DUMMY1", 1024, 768, 0, "screen 2304x1024; DUMMY0 1280x1024+0+0; DUMMY1 1024x768+1280+0"},
    {"the small primary on the left grows, the other on its right moves along",
     "--output DUMMY0 --mode 1280x1024 --pos 800x0 "
     "--output DUMMY1 --mode 800x600 --rate 60 --pos 0x0 --primary --output DUMMY2 --off",
     "DUMMY1", 1024, 768, 0, "screen 2304x1024; DUMMY0 1280x1024+1024+0; DUMMY1 1024x768+0+0"},
    {"the large primary on the right shrinks, the other on its left stays",
     "--output DUMMY0 --mode 1024x768 --rate 75 --pos 0x0 "
     "--output DUMMY1 --mode 1280x1024 --pos 1024x0 --primary --output DUMMY2 --off",
     "DUMMY1", 800, 600, 0, "screen 1824x768; DUMMY0 1024x768+0+0; DUMMY1 800x600+1024+0"},
    {"the primary grows, the other below it moves down",
     "--output DUMMY0 --mode 800x600 --rate 60 --pos 0x0 --primary "
     "--output DUMMY1 --mode 1024x768 --rate 60 --pos 0x600 --output DUMMY2 --off",
     "DUMMY0", 1024, 768, 0, "screen 1024x1536; DUMMY0 1024x768+0+0; DUMMY1 1024x768+0+768"},
    {"the primary below grows, the other above it stays",
     "--output DUMMY0 --mode 800x600 --rate 60 --pos 0x1024 --primary "
     "--output DUMMY1 --mode 1280x1024 --pos 0x0 --output DUMMY2 --off",
     "DUMMY0", 1024, 768, 0, "screen 1280x1792; DUMMY0 1024x768+0+1024; DUMMY1 1280x1024+0+0"},
    {"the large primary above shrinks, the other below it moves up",
     "--output DUMMY0 --mode 800x600 --rate 75 --pos 0x1024 "
     "--output DUMMY1 --mode 1280x1024 --pos 0x0 --primary --output DUMMY2 --off",
     "DUMMY1", 1024, 768, 0, "screen 1024x1368; DUMMY0 800x600+0+768; DUMMY1 1024x768+0+0"},
    {"without a primary the first lit output grows, the other on its right moves along",
     "--noprimary --output DUMMY0 --mode 800x600 --rate 60 --pos 0x0 "
     "--output DUMMY1 --mode 1024x768 --rate 60 --pos 800x0 --output DUMMY2 --off",
     "DUMMY0", 1280, 1024, 0, "screen 2304x1024; DUMMY0 1280x1024+0+0; DUMMY1 1024x768+1280+0"},
    {"the primary grows, one output on its right and one below it move along",
     "--output DUMMY0 --mode 800x600 --rate 60 --pos 0x0 --primary "
     "--output DUMMY1 --mode 640x480 --pos 800x0 --output DUMMY2 --mode 640x480 --pos 0x600",
     "DUMMY0", 1024, 768, 0,
     "screen 1664x1248; DUMMY0 1024x768+0+0; DUMMY1 640x480+1024+0; DUMMY2 640x480+0+768"},
    {"only the primary's rate changes, the other on its right stays",
     "--output DUMMY0 --mode 1024x768 --rate 60 --pos 0x0 --primary "
     "--output DUMMY1 --mode 800x600 --rate 60 --pos 1024x0 --output DUMMY2 --off",
     "DUMMY0", 1024, 768, 85, "screen 1824x768; DUMMY0 1024x768+0+0; DUMMY1 800x600+1024+0"},
};

TEST_F(X11LayoutTest, TheOthersKeepTheirPlaceAroundTheDisplayAndComeBackWithIt) {
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    XrandrSet(c.start);
    const LayoutShown before = Xrandr();
    ASSERT_EQ(Overlaps(before), "") << before.text;
    // As the launcher does: the display's record first, for the way back.
    DISPLAY_MODE original{};
    ASSERT_TRUE(display_->QueryCurrent(original)) << display_->FailureReason();
    ASSERT_EQ(std::string(original.dmDeviceName), c.display);

    ASSERT_EQ(
        display_->Change(ModeRecord(c.rate ? kSizeAndRate : kSize, c.width, c.height, 32, c.rate),
                         IDisplay::kUpdateRegistry),
        0)
        << display_->FailureReason();
    const LayoutShown after = Xrandr();
    EXPECT_EQ(after.Places(), c.after) << after.text;
    EXPECT_EQ(Overlaps(after), "") << after.text;
    const OutputShown* shown = after.Find(c.display);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->mode_width, c.width);
    EXPECT_EQ(shown->mode_height, c.height);
    if (c.rate) {
      EXPECT_EQ(std::lround(std::stod(shown->rate)), c.rate);
    }
    // The others keep their modes and the primary mark stays where it was.
    for (const OutputShown& other : before.outputs) {
      const OutputShown* now = after.Find(other.name);
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(now->primary, other.primary) << other.name;
      EXPECT_EQ(now->lit, other.lit) << other.name;
      if (other.name == c.display || !other.lit) continue;
      EXPECT_EQ(now->mode_width, other.mode_width) << other.name;
      EXPECT_EQ(now->mode_height, other.mode_height) << other.name;
      EXPECT_EQ(now->rate, other.rate) << other.name;
    }
    DISPLAY_MODE switched{};
    ASSERT_TRUE(display_->QueryCurrent(switched));
    EXPECT_EQ(std::string(switched.dmDeviceName), c.display);
    EXPECT_EQ(switched.dmPelsWidth, c.width);
    EXPECT_EQ(switched.dmPelsHeight, c.height);

    // The way back: every output where it was, in its mode.
    ASSERT_EQ(display_->Change(original, IDisplay::kUpdateRegistry), 0)
        << display_->FailureReason();
    const LayoutShown restored = Xrandr();
    EXPECT_EQ(restored.Everything(), before.Everything()) << restored.text;
  }
}

// A change that the output cannot show leaves every output as it was.
TEST_F(X11LayoutTest, ARefusedModeMovesNoOutput) {
  XrandrSet(
      "--output DUMMY0 --mode 800x600 --rate 60 --pos 0x0 --primary "
      "--output DUMMY1 --mode 1024x768 --rate 60 --pos 800x0 --output DUMMY2 --off");
  const LayoutShown before = Xrandr();
  for (const DISPLAY_MODE& refused :
       {ModeRecord(kSize, 1000, 700), ModeRecord(kSize | DM_BITSPERPEL, 1024, 768, 16)}) {
    SCOPED_TRACE(testing::Message() << refused.dmPelsWidth << "x" << refused.dmPelsHeight << "x"
                                    << refused.dmBitsPerPel);
    EXPECT_EQ(display_->Change(refused, IDisplay::kUpdateRegistry), IDisplay::kBadMode);
    EXPECT_EQ(Xrandr().Everything(), before.Everything());
  }
}

}  // namespace
}  // namespace liaison
