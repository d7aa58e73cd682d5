// The rules that every toolkit takes from a window's table: which controls
// hold others, the tab order, where the keyboard focus goes next, how far a
// label grows, and the queue that runs the owner's handlers one at a time.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FocusScenes.h"
#include "platform/memory/Headless.h"
#include "wizard/HandlerQueue.h"
#include "wizard/Layout.h"

namespace liaison {
namespace {

const WindowLayout& Wizard() {
  return FrmChangeResLayout();
}

TEST(LayoutContainment, PagesAndTheBoxHoldTheirControlsInTabOrder) {
  struct Case {
    int container;
    std::vector<int> controls;
  };
  const Case cases[] = {
      // The window: the pages, the buttons and the line, by tab index.
      {-1,
       {frm::frmStep0, frm::cmdSuiv, frm::cmdPrec, frm::Picture1, frm::frmStep1, frm::frmStep2,
        frm::frmStep3, frm::frmStep4}},
      {frm::frmStep0,
       {frm::Label1, frm::lblResMin, frm::Label2, frm::lblResAct, frm::Label3, frm::optnChoix0,
        frm::optnChoix2}},
      {frm::frmStep1, {frm::Label4, frm::lblEchec}},
      // The timer lies on the page but has no place in it.
      {frm::frmStep2, {frm::pb1, frm::Label5, frm::cmdValider}},
      {frm::cmdValider, {frm::Label6}},
      // Label8 comes after the check box in tab order, not in the table.
      {frm::frmStep4, {frm::chkPasAff, frm::Label8}},
      {frm::Picture1, {}},
      {frm::Label6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container);
    EXPECT_EQ(Wizard().ControlsIn(c.container), c.controls);
    if (c.container >= 0) {
      EXPECT_EQ(Wizard().HoldsControls(c.container), !c.controls.empty());
    }
  }
  EXPECT_EQ(Form1Layout().ControlsIn(-1), std::vector<int>{form1::Frame1});
  EXPECT_FALSE(Form1Layout().HoldsControls(form1::Frame1));
}

// A small table of our own: two controls share a tab index, a box holds a
// label, another holds nothing.
// clang-format off
constexpr std::array<ControlLayout, 7> kSmallControls{{
  {ControlKind::kButton, "second",   -1, -1,  0,  0, 10, 10, "", nullptr, nullptr, Align::kLeft, 1, true, false, 0, 0, 0},
  {ControlKind::kCheck,  "third",    -1, -1, 20,  0, 10, 10, "", nullptr, nullptr, Align::kLeft, 1, true, false, 0, 0, 0},
  {ControlKind::kOption, "first",    -1, -1, 40,  0, 10, 10, "", nullptr, nullptr, Align::kLeft, 0, true, false, 0, 0, 0},
  {ControlKind::kBox,    "holder",   -1, -1,  0, 20, 90, 90, "", nullptr, nullptr, Align::kLeft, 3, true, false, 0, 0, 0},
  {ControlKind::kLabel,  "held",     -1,  3,  0,  0, 10, 10, "", nullptr, nullptr, Align::kLeft, 2, true, false, 0, 0, 0},
  {ControlKind::kBox,    "empty",    -1, -1,  0, 200, 9,  9, "", nullptr, nullptr, Align::kLeft, 4, true, false, 0, 0, 0},
  {ControlKind::kTimer,  "ticker",   -1, -1,  0,  0,  0,  0, "", nullptr, nullptr, Align::kLeft, -1, false, false, 0, 0, 100},
}};
// clang-format on
constexpr WindowLayout kSmall{"small", "small", 1000,  1000,    BorderStyle::kSizable, 0,
                              0,       false,   false, nullptr, kSmallControls};

TEST(LayoutTabOrder, HoldsTheControlsThatTakeTheFocusByTabIndexThenRow) {
  EXPECT_EQ(Wizard().TabOrder(),
            (std::vector<int>{frm::optnChoix0, frm::optnChoix2, frm::cmdSuiv, frm::cmdPrec,
                              frm::cmdValider, frm::chkAuto, frm::chkPasAff}));
  // "second" and "third" share tab index 1: the table's order decides.
  EXPECT_EQ(kSmall.TabOrder(), (std::vector<int>{2, 0, 1, 3}));

  struct Case {
    int row;
    bool takes;
  };
  for (const Case& c :
       {Case{frm::optnChoix2, true}, Case{frm::chkAuto, true}, Case{frm::cmdPrec, true},
        Case{frm::cmdValider, true},
        // A box that holds nothing is a line, not a button.
        Case{frm::Picture1, false}, Case{frm::Label6, false}, Case{frm::frmStep0, false},
        Case{frm::pb1, false}, Case{frm::tmr1, false}}) {
    SCOPED_TRACE(Wizard().controls[static_cast<std::size_t>(c.row)].name);
    EXPECT_EQ(Wizard().TakesFocus(c.row), c.takes);
  }
  EXPECT_FALSE(kSmall.TakesFocus(5));  // "empty"
}

TEST(LayoutFocus, GoesToTheNextControlThatCanTakeItRoundPastTheLast) {
  const std::vector<int> order = Wizard().TabOrder();
  const std::set<int> every(order.begin(), order.end());
  struct Case {
    const char* what;
    int from;
    std::set<int> can_take;
    bool backwards;
    int expected;
  };
  const int kNone = WindowLayout::kNoFocus;
  const Case cases[] = {
      {"from no control, the first", kNone, every, false, frm::optnChoix0},
      {"from no control backwards, the last", kNone, every, true, frm::chkPasAff},
      {"the next one", frm::optnChoix0, every, false, frm::optnChoix2},
      {"the previous one", frm::cmdPrec, every, true, frm::cmdSuiv},
      {"over those that cannot take it",
       frm::cmdSuiv,
       {frm::optnChoix0, frm::chkPasAff},
       false,
       frm::chkPasAff},
      {"round past the last",
       frm::chkAuto,
       {frm::optnChoix2, frm::cmdSuiv},
       false,
       frm::optnChoix2},
      {"round past the first backwards",
       frm::optnChoix2,
       {frm::cmdValider, frm::chkAuto},
       true,
       frm::chkAuto},
      {"itself last of all", frm::cmdValider, {frm::cmdValider}, false, frm::cmdValider},
      {"none that can", frm::cmdValider, {}, false, kNone},
      {"from a label, by its tab index", frm::Label4, every, false, frm::cmdValider},
      {"from a page, by its tab index", frm::frmStep0, every, false, frm::optnChoix0},
      {"from the last tab index round", frm::Label8, every, false, frm::optnChoix0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> asked;
    const int next = Wizard().NextFocus(
        c.from,
        [&](int row) {
          asked.push_back(row);
          return c.can_take.count(row) == 1;
        },
        c.backwards);
    EXPECT_EQ(next, c.expected);
    // Only controls that take the focus are offered.
    for (const int row : asked) EXPECT_TRUE(Wizard().TakesFocus(row)) << row;
  }

  // Tied tab indexes go by row: "first", "second", "third", "holder".
  const auto any = [](int) { return true; };
  EXPECT_EQ(kSmall.NextFocus(0, any), 1);
  EXPECT_EQ(kSmall.NextFocus(1, any), 3);
  EXPECT_EQ(kSmall.NextFocus(1, any, true), 0);
  EXPECT_EQ(kSmall.NextFocus(3, any), 2);
  EXPECT_EQ(kSmall.NextFocus(4, any), 3);  // the held label, tab index 2
}

TEST(LayoutLabel, GrowsToItsTextWithinItsRoomAndNeverShrinks) {
  struct Case {
    const char* what;
    int row;
    int dots_per_inch;
    PixelSize need;
    PixelSize size;
  };
  const Case cases[] = {
      // VALIDER: 825 x 240 twips in a box that leaves it 1275 x 315.
      {"fits: the table's size", frm::Label6, 96, {40, 12}, {55, 16}},
      {"a pixel wider", frm::Label6, 96, {56, 15}, {56, 16}},
      {"a line more", frm::Label6, 96, {55, 20}, {55, 20}},
      {"up to the box's edge", frm::Label6, 96, {200, 40}, {117 - 32, 29 - 8}},
      // Page 1's announcement, 4695 x 975 twips down to lblEchec at 1680.
      {"at 96 dots per inch", frm::Label4, 96, {313, 90}, {313, 90}},
      {"held by the control below", frm::Label4, 96, {400, 200}, {329 - 8, 112 - 8}},
      // At 144: half pixels round away from zero, the room's far edges as
      // the controls there are placed.
      {"at 144 dots per inch", frm::Label4, 144, {100, 100}, {470, 100}},
      {"its room at 144", frm::Label4, 144, {999, 999}, {494 - 12, 168 - 12}},
      // The failure text, last on page 1, has the page's bottom below it.
      {"down to the page's edge", frm::lblEchec, 96, {100, 200}, {313, 241 - 112}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelSize size = Wizard().GrownLabel(c.row, c.need, c.dots_per_inch);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
  }
}

TEST(LayoutPixels, RoundToTheNearestPixelAtAnyResolution) {
  struct Case {
    double twips;
    int dots_per_inch;
    int pixels;
  };
  for (const Case& c :
       {Case{15, 96, 1}, Case{7, 96, 0}, Case{8, 96, 1}, Case{825, 96, 55}, Case{4695, 144, 470},
        Case{4695, 96, 313}, Case{-29, 96, -2}, Case{1514, 120, 126}}) {
    SCOPED_TRACE(std::to_string(c.twips) + " at " + std::to_string(c.dots_per_inch));
    EXPECT_EQ(TwipsToPixels(c.twips, c.dots_per_inch), c.pixels);
  }
}

// --- The headless window plays the focus scenes. ------------------------------

struct NoEvents : IWindowEvents {
  void OnClick(int) override {}
  void OnTimer(int) override {}
  void OnCloseRequest() override {}
};

TEST(HeadlessFocus, HiddenOrDisabledControlHandsItToTheNextInTabOrder) {
  for (const test::FocusScene& scene : test::FocusScenes()) {
    SCOPED_TRACE(scene.what);
    NoEvents events;
    memory::HeadlessWindow w(Wizard(), events);
    w.Show();
    for (int page = frm::frmStep0; page <= frm::frmStep4; ++page) {
      w.SetVisible(page, page == scene.page);
    }
    w.SetVisible(frm::cmdPrec, scene.previous);
    for (const int row : scene.disabled) w.SetEnabled(row, false);
    w.SetFocus(scene.focus);
    ASSERT_EQ(w.focus, scene.focus);
    if (scene.hide) {
      w.SetVisible(scene.target, false);
    } else {
      w.SetEnabled(scene.target, false);
    }
    EXPECT_EQ(w.focus, scene.expected);
  }
}

// --- One handler at a time. ---------------------------------------------------

TEST(HandlerQueue, AHandlerThatComesWhileOneRunsWaitsForItsTurn) {
  std::vector<std::string> seen;
  HandlerQueue queue;
  queue.Run([&] {
    seen.push_back("first begins");
    EXPECT_TRUE(queue.Running());
    queue.Run([&] {
      seen.push_back("second");
      queue.Run([&] { seen.push_back("fourth"); });
      seen.push_back("second ends");
    });
    queue.Run([&] { seen.push_back("third"); });
    seen.push_back("first ends");
  });
  EXPECT_FALSE(queue.Running());
  EXPECT_EQ(seen, (std::vector<std::string>{"first begins", "first ends", "second", "second ends",
                                            "third", "fourth"}));
  queue.Run([&] { seen.push_back("later"); });
  EXPECT_EQ(seen.back(), "later");
}

TEST(HandlerQueue, AFailureIsKeptDropsTheWaitingAndStopsAllUntilRethrown) {
  int woken = 0;
  std::vector<std::string> seen;
  HandlerQueue queue([&] { ++woken; });
  queue.Run([&] {
    queue.Run([&] { seen.push_back("queued before the failure"); });
    throw std::runtime_error("handler failed");
  });
  EXPECT_TRUE(queue.Failed());
  EXPECT_FALSE(queue.Running());
  EXPECT_EQ(woken, 1);
  queue.Run([&] { seen.push_back("after the failure"); });
  EXPECT_TRUE(seen.empty());
  try {
    queue.RethrowFailure();
    ADD_FAILURE() << "the failure was not rethrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "handler failed");
  }
  EXPECT_FALSE(queue.Failed());
  EXPECT_NO_THROW(queue.RethrowFailure());
  queue.Run([&] { seen.push_back("once rethrown"); });
  EXPECT_EQ(seen, std::vector<std::string>{"once rethrown"});
  EXPECT_EQ(woken, 1);
}

TEST(HandlerQueue, WaitingHandlersGoWhenDroppedOrWhenTheQueueGoes) {
  std::vector<std::string> seen;
  HandlerQueue queue;
  queue.Run([&] {
    queue.Run([&] { seen.push_back("dropped"); });
    queue.Drop();
    queue.Run([&] { seen.push_back("queued after the drop"); });
  });
  EXPECT_EQ(seen, std::vector<std::string>{"queued after the drop"});

  // A handler that destroys its queue (its window unloaded): the waiting
  // handler never runs, and its own failure reaches no one.
  int woken = 0;
  auto* doomed = new HandlerQueue([&] { ++woken; });
  doomed->Run([&] {
    doomed->Run([&] { seen.push_back("behind the unload"); });
    delete doomed;
    throw std::runtime_error("after the unload");
  });
  EXPECT_EQ(seen, std::vector<std::string>{"queued after the drop"});
  EXPECT_EQ(woken, 0);
}

}  // namespace
}  // namespace liaison
