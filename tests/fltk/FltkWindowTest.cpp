// The FLTK windows on a real X server: built from the wizard's table, placed,
// clicked, typed at and closed as a user and a window manager would.
#include <gtest/gtest.h>
// After the test framework: the X headers define names that it uses.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FocusScenes.h"
#include "XProbe.h"
#include "platform/Error.h"
#include "platform/fltk/FltkMessageBox.h"
#include "platform/fltk/FltkRuntime.h"
#include "platform/fltk/FltkToolkit.h"
#include "wizard/Layout.h"

namespace liaison {
namespace {

using test::Rect;
using test::Rgb;
using test::WaitFor;
using test::XProbe;
using namespace std::chrono_literals;

const WindowLayout& Wizard() {
  return FrmChangeResLayout();
}
const std::string kCaption(Wizard().caption);

// The place of a control in the window's client area, in pixels, as the
// table lays it out (a box measures its children from inside its 2-pixel
// border).
Rect Place(int row) {
  const ControlLayout& control = Wizard().controls[static_cast<std::size_t>(row)];
  Rect place{control.left / kTwipsPerPixel, control.top / kTwipsPerPixel,
             control.width / kTwipsPerPixel, control.height / kTwipsPerPixel};
  for (int up = control.container; up >= 0;) {
    const ControlLayout& container = Wizard().controls[static_cast<std::size_t>(up)];
    const int inset = container.kind == ControlKind::kBox ? 2 : 0;
    place.x += container.left / kTwipsPerPixel + inset;
    place.y += container.top / kTwipsPerPixel + inset;
    up = container.container;
  }
  return place;
}

// The owner of a window under test: records what the window reports and
// answers as the test asks. Handlers run on the test's main thread.
class Owner : public IWindowEvents {
 public:
  IWindow* window = nullptr;
  std::atomic<int> ticks{0};
  std::atomic<int> closes{0};
  std::atomic<bool> hide_on_close{true};
  std::function<void(int)> on_click;  // after the click is recorded
  std::function<void()> on_timer;
  std::function<void()> on_close;

  void OnClick(int control) override {
    {
      std::lock_guard lock(mutex_);
      clicks_.push_back(control);
    }
    if (on_click) on_click(control);
  }
  void OnTimer(int) override {
    ++ticks;
    if (on_timer) on_timer();
  }
  void OnCloseRequest() override {
    ++closes;
    if (on_close) on_close();
    if (hide_on_close) window->Hide();
  }
  std::vector<int> Clicks() {
    std::lock_guard lock(mutex_);
    return clicks_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> clicks_;
};

class FltkWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fixture's X server writes its display name into this file.
    std::ifstream file(LIAISON_FLTK_DISPLAY_FILE);
    std::string display;
    if (file >> display) setenv("DISPLAY", display.c_str(), 1);
  }

  void SetUp() override {
    window_ = toolkit_.Create(Wizard(), owner_);
    owner_.window = window_.get();
  }

  // Shows only `page` of the five, as the wizard does.
  void OnlyPage(int page) {
    for (int step = frm::frmStep0; step <= frm::frmStep4; ++step) {
      window_->SetVisible(step, step == page);
    }
  }

  // Runs the window modally on this thread while `user` acts from another
  // one, then makes sure that the modal loop ends: the user's last act is
  // the window manager's close, which the owner answers by hiding.
  void RunModal(const std::function<void(XProbe&, unsigned long window)>& user) {
    std::atomic<bool> returned{false};
    std::string user_failure;
    std::thread hand([&] {
      try {
        XProbe probe;
        const unsigned long window = probe.WaitForWindow(kCaption);
        if (window == 0) throw std::runtime_error("the window never came up");
        user(probe, window);
        owner_.hide_on_close = true;
        if (!returned) probe.SendClose(window);
      } catch (const std::exception& failure) {
        user_failure = failure.what();
        owner_.hide_on_close = true;
        try {
          XProbe probe;
          if (const unsigned long window = probe.WaitForWindow(kCaption, 100ms)) {
            probe.SendClose(window);
          }
        } catch (...) {
        }
      }
      if (!WaitFor([&] { return returned.load(); }, 10s)) {
        std::fprintf(stderr, "the modal loop did not end\n");
        std::abort();
      }
    });
    try {
      window_->ShowModal();
    } catch (...) {
      returned = true;
      hand.join();
      throw;
    }
    returned = true;
    hand.join();
    EXPECT_EQ(user_failure, "");
  }

  // The centre of a control on the screen.
  static void ClickOn(XProbe& probe, unsigned long window, int row) {
    const Rect client = probe.Geometry(window);
    const Rect place = Place(row);
    probe.Click(client.x + place.x + place.w / 2, client.y + place.y + place.h / 2);
  }

  FltkToolkit toolkit_;
  Owner owner_;
  std::unique_ptr<IWindow> window_;
};

TEST_F(FltkWindowTest, MapsCentredAtTheTableSizeAboveOtherWindowsWithItsIcon) {
  window_->SetZOrder(-1);
  window_->Show();
  XProbe probe;
  const unsigned long window = probe.WaitForWindow(kCaption);
  ASSERT_NE(window, 0u);

  // 5295 x 4380 twips; the frame the layout assumes is 3 pixels on the
  // sides and below and 22 above, and the outer frame is centred.
  const Rect client = probe.Geometry(window);
  const Rect screen = probe.Screen();
  EXPECT_EQ(client.w, 353);
  EXPECT_EQ(client.h, 292);
  EXPECT_EQ(client.x, (screen.w - (353 + 6)) / 2 + 3);
  EXPECT_EQ(client.y, (screen.h - (292 + 25)) / 2 + 22);
  EXPECT_DOUBLE_EQ(window_->OuterWidth(), 5295.0 + 2 * 45);
  EXPECT_DOUBLE_EQ(window_->OuterHeight(), 4380.0 + 330 + 45);

  // A window manager may not resize it.
  const XProbe::SizeHints hints = probe.NormalHints(window);
  EXPECT_TRUE(hints.has_min && hints.has_max);
  EXPECT_EQ(hints.min_w, 353);
  EXPECT_EQ(hints.max_w, 353);
  EXPECT_EQ(hints.min_h, 292);
  EXPECT_EQ(hints.max_h, 292);

  const std::vector<std::string> state = probe.Atoms(window, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());

  // _NET_WM_ICON: width, height, then that many ARGB pixels, per image.
  const std::vector<long> icon = probe.Cardinals(window, "_NET_WM_ICON");
  std::vector<std::pair<long, long>> sizes;
  int opaque = 0;
  for (std::size_t at = 0; at + 2 <= icon.size();) {
    const long w = icon[at];
    const long h = icon[at + 1];
    sizes.emplace_back(w, h);
    for (long i = 0; i < w * h; ++i) {
      if (((icon[at + 2 + static_cast<std::size_t>(i)] >> 24) & 0xFF) == 0xFF) ++opaque;
    }
    at += 2 + static_cast<std::size_t>(w * h);
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<long, long>>{{16, 16}, {32, 32}}));
  EXPECT_GT(opaque, 16 * 16 / 4);

  // The logic places the outer frame in twips (pixels rounded toward zero).
  window_->SetLeft(1514);
  window_->SetTop(-29);
  EXPECT_TRUE(WaitFor([&] {
    const Rect moved = probe.Geometry(window);
    return moved.x == 100 + 3 && moved.y == -1 + 22;
  }));

  window_.reset();
  EXPECT_TRUE(WaitFor([&] { return !probe.Showing(kCaption); }));
}

// Every label shows its whole text, wrapped at words in its font: one that
// needs more room than the table gives ("VALIDER" needs a pixel more than
// 825 twips in Liberation Sans) grows by what its text needs, no further, and
// covers no other control of its container.
TEST_F(FltkWindowTest, EveryLabelHoldsItsWholeTextAndCoversNoOtherControl) {
  window_->SetText(frm::Label1, "companion nécessite une résolution d'écran minimale :");
  window_->Show();
  Fl_Window* shown = Fl::first_window();
  ASSERT_NE(shown, nullptr);
  int labels = 0;
  const std::function<void(Fl_Group&)> visit = [&](Fl_Group& group) {
    for (int i = 0; i < group.children(); ++i) {
      Fl_Widget& child = *group.child(i);
      if (Fl_Group* inner = child.as_group()) visit(*inner);
      const auto* label = dynamic_cast<const fltk::TextBox*>(&child);
      if (!label || label->text().empty()) continue;
      ++labels;
      SCOPED_TRACE(label->text());
      // Its row: the label of the table at its place with its text (pages 1
      // to 3 lie on one another), or with none (a text set at run time).
      int row = -1;
      for (std::size_t r = 0; r < Wizard().controls.size(); ++r) {
        const ControlLayout& control = Wizard().controls[r];
        const Rect place = Place(static_cast<int>(r));
        if (control.kind == ControlKind::kLabel && place.x == label->x() && place.y == label->y() &&
            (control.text == label->text() || control.text.empty()) &&
            (row < 0 || control.text == label->text())) {
          row = static_cast<int>(r);
        }
      }
      ASSERT_GE(row, 0);
      const Rect table = Place(row);
      fl_font(label->labelfont(), label->labelsize());
      int need_w = table.w;
      int need_h = 0;
      fl_measure(label->text().c_str(), need_w, need_h, 0);
      // The table's size, or as much more as the text needs.
      EXPECT_EQ(label->w(), std::max(table.w, need_w));
      EXPECT_EQ(label->h(), std::max(table.h, need_h));
      int shown_w = label->w();
      int shown_h = 0;
      fl_measure(label->text().c_str(), shown_w, shown_h, 0);
      EXPECT_LE(shown_w, label->w());
      EXPECT_LE(shown_h, label->h());
      for (int j = 0; j < group.children(); ++j) {
        const Fl_Widget& other = *group.child(j);
        if (&other == &child) continue;
        const bool apart =
            label->x() + label->w() <= other.x() || other.x() + other.w() <= label->x() ||
            label->y() + label->h() <= other.y() || other.y() + other.h() <= label->y();
        EXPECT_TRUE(apart) << "covers the control at " << other.x() << "," << other.y();
      }
    }
  };
  visit(*shown);
  EXPECT_GT(labels, 5);
}

// The control that has FLTK's keyboard focus, found by its place, or
// kNoControl when the window itself has it.
int FocusedRow() {
  Fl_Widget* focus = Fl::focus();
  if (focus == nullptr || focus->as_window() != nullptr) return IWindow::kNoControl;
  for (const int row : Wizard().TabOrder()) {
    const Rect place = Place(row);
    if (focus->x() == place.x && focus->y() == place.y && focus->w() == place.w) return row;
  }
  return -2;  // a widget that is no control of the table
}

// A control hidden or disabled while it has the focus hands it on to the
// next control in tab order that can take it, not to the first one as FLTK
// would.
TEST_F(FltkWindowTest, HiddenOrDisabledControlHandsTheFocusToTheNextInTabOrder) {
  for (const test::FocusScene& scene : test::FocusScenes()) {
    SCOPED_TRACE(scene.what);
    window_ = toolkit_.Create(Wizard(), owner_);
    owner_.window = window_.get();
    OnlyPage(scene.page);
    window_->SetVisible(frm::cmdPrec, scene.previous);
    for (const int row : scene.disabled) window_->SetEnabled(row, false);
    window_->Show();
    window_->SetFocus(scene.focus);
    ASSERT_EQ(FocusedRow(), scene.focus);
    if (scene.hide) {
      window_->SetVisible(scene.target, false);
    } else {
      window_->SetEnabled(scene.target, false);
    }
    EXPECT_EQ(FocusedRow(), scene.expected);
  }
}

TEST_F(FltkWindowTest, ClicksReachTheirRowsAndADisabledButtonStaysSilent) {
  OnlyPage(frm::frmStep2);
  window_->SetEnabled(frm::cmdPrec, false);
  RunModal([&](XProbe& probe, unsigned long window) {
    ClickOn(probe, window, frm::cmdSuiv);
    ClickOn(probe, window, frm::cmdPrec);
    // The box around the word, away from the word's own label.
    const Rect client = probe.Geometry(window);
    const Rect box = Place(frm::cmdValider);
    probe.Click(client.x + box.x + 6, client.y + box.y + box.h / 2);
    ClickOn(probe, window, frm::Label6);
    ClickOn(probe, window, frm::Label5);
    ClickOn(probe, window, frm::Picture1);
    WaitFor([&] { return owner_.Clicks().size() >= 5; });
  });
  EXPECT_EQ(owner_.Clicks(), (std::vector<int>{frm::cmdSuiv, frm::cmdValider, frm::Label6,
                                               frm::Label5, frm::Picture1}));
}

TEST_F(FltkWindowTest, CloseRequestReachesTheOwnerAndEscapeDoesNothing) {
  owner_.hide_on_close = false;
  RunModal([&](XProbe& probe, unsigned long window) {
    probe.SendClose(window);
    if (!WaitFor([&] { return owner_.closes == 1; })) throw std::runtime_error("no close request");
    // A click handled after the close request: the window would be gone by
    // then.
    ClickOn(probe, window, frm::Picture1);
    if (!WaitFor([&] { return owner_.Clicks().size() == 1; })) throw std::runtime_error("no click");
    EXPECT_TRUE(probe.Showing(kCaption));

    const Rect client = probe.Geometry(window);
    probe.PointAt(client.x + client.w / 2, client.y + 4);
    XProbe::Keys("Escape");
    ClickOn(probe, window, frm::Picture1);
    if (!WaitFor([&] { return owner_.Clicks().size() == 2; })) throw std::runtime_error("no click");
    EXPECT_TRUE(probe.Showing(kCaption));
    EXPECT_EQ(owner_.closes, 1);
  });
  EXPECT_EQ(owner_.closes, 2);  // the one that ended the test
}

TEST_F(FltkWindowTest, KeyboardFollowsTheTabOrderAndEnterPressesTheFocusedButton) {
  OnlyPage(frm::frmStep0);
  bool second_option_chosen = false;
  bool first_option_chosen = true;
  owner_.on_click = [&](int control) {
    if (control == frm::cmdSuiv) {
      second_option_chosen = window_->IsChecked(frm::optnChoix2);
      first_option_chosen = window_->IsChecked(frm::optnChoix0);
    }
  };
  RunModal([&](XProbe& probe, unsigned long window) {
    const Rect client = probe.Geometry(window);
    probe.PointAt(client.x + client.w / 2, client.y + 4);
    // optnChoix0 has the focus first; then optnChoix2, cmdSuiv, cmdPrec.
    XProbe::Keys("Tab space Tab Return Tab space");
    WaitFor([&] { return owner_.Clicks().size() >= 2; });
  });
  EXPECT_EQ(owner_.Clicks(), (std::vector<int>{frm::cmdSuiv, frm::cmdPrec}));
  EXPECT_TRUE(second_option_chosen);
  EXPECT_FALSE(first_option_chosen);
}

// A page given the focus leaves it on the window itself: the owner does so
// when a key press on VALIDER brings up the next page. A second press of
// that key, or the key held on, acts on nothing there; Tab goes on from the
// page's place in tab order (to the check box, then to the button after it,
// round past the last), Shift+Tab back from it.
TEST_F(FltkWindowTest, PageGivenTheFocusLeavesItOnTheWindowAndTabGoesOnFromThePage) {
  struct Case {
    const char* keys;  // typed once VALIDER has confirmed
    bool finishes;     // "Suivant >" is clicked
    bool ticked;       // the check box, when it is
  };
  const Case cases[] = {
      {"space Return", false, false},
      {"Tab space Tab space", true, true},
      {"Tab Tab space", true, false},
      {"shift+Tab space", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    window_ = toolkit_.Create(Wizard(), owner_);
    owner_.window = window_.get();
    const std::size_t earlier = owner_.Clicks().size();
    OnlyPage(frm::frmStep2);
    window_->SetEnabled(frm::cmdSuiv, false);
    window_->SetEnabled(frm::cmdPrec, false);
    window_->SetFocus(frm::frmStep2);
    bool ticked = false;
    int focus = -3;
    owner_.on_click = [&](int control) {
      if (control == frm::cmdValider) {
        window_->SetEnabled(frm::cmdSuiv, true);
        OnlyPage(frm::frmStep3);
        window_->SetFocus(frm::frmStep3);
      } else if (control == frm::cmdSuiv) {
        ticked = window_->IsChecked(frm::chkAuto);
        focus = FocusedRow();
      }
    };
    RunModal([&](XProbe& probe, unsigned long window) {
      const Rect client = probe.Geometry(window);
      probe.PointAt(client.x + client.w / 2, client.y + 4);
      XProbe::Focus(window);
      XProbe::Keys("Tab space");
      XProbe::Keys(c.keys);
      // A click that comes after every key.
      ClickOn(probe, window, frm::Picture1);
      WaitFor([&] {
        const std::vector<int> clicks = owner_.Clicks();
        return std::find(clicks.begin() + static_cast<std::ptrdiff_t>(earlier), clicks.end(),
                         frm::Picture1) != clicks.end();
      });
    });
    owner_.on_click = nullptr;
    const std::vector<int> all = owner_.Clicks();
    const std::vector<int> clicks(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
    std::vector<int> expected{frm::cmdValider};
    if (c.finishes) expected.push_back(frm::cmdSuiv);
    expected.push_back(frm::Picture1);
    EXPECT_EQ(clicks, expected);
    if (c.finishes) {
      EXPECT_EQ(ticked, c.ticked);
      EXPECT_EQ(focus, frm::cmdSuiv);
    }
  }
}

// The countdown's timer: 250 ticks of 100 ms make its 25 seconds. FLTK keeps
// the schedule (a late tick does not delay the next ones), so the 250th
// tick comes 25 s after the start, even on a loaded machine; no tick comes
// early, none while the timer is off, and none after it was turned off,
// from a tick (the countdown's end) or from a click (the confirmation).
TEST_F(FltkWindowTest, TimerTicksEvery100MsOnScheduleOnlyWhileEnabled) {
  using Clock = std::chrono::steady_clock;
  OnlyPage(frm::frmStep2);
  constexpr int kTicks = 250;
  Clock::time_point enabled_at;
  std::vector<Clock::time_point> times;  // of the first kTicks ticks
  int before_enabling = -1;
  std::vector<int> at_markers;  // ticks so far at each click on Picture1
  owner_.on_click = [&](int control) {
    if (control == frm::Label5) {
      if (before_enabling < 0) {
        before_enabling = owner_.ticks;
        enabled_at = Clock::now();
      }
      window_->SetTimerEnabled(frm::tmr1, true);
    }
    if (control == frm::Label6) window_->SetTimerEnabled(frm::tmr1, false);
    if (control == frm::Picture1) at_markers.push_back(owner_.ticks);
  };
  owner_.on_timer = [&] {
    if (times.size() < kTicks) times.push_back(Clock::now());
    if (owner_.ticks == kTicks) window_->SetTimerEnabled(frm::tmr1, false);
  };
  auto clicks_of = [&](int control) {
    const std::vector<int> clicks = owner_.Clicks();
    return std::count(clicks.begin(), clicks.end(), control);
  };
  // Clicks on Picture1 once a tick that should not come would have come
  // (three intervals on), and waits until the click is handled: the loop runs
  // every timeout that was due before it handles the click.
  auto marker = [&](XProbe& probe, unsigned long window) {
    const auto markers = clicks_of(frm::Picture1);
    std::this_thread::sleep_for(300ms);
    ClickOn(probe, window, frm::Picture1);
    if (!WaitFor([&] { return clicks_of(frm::Picture1) == markers + 1; })) {
      throw std::runtime_error("a click on Picture1 was not handled");
    }
  };
  RunModal([&](XProbe& probe, unsigned long window) {
    ClickOn(probe, window, frm::Picture1);  // while the timer is off
    if (!WaitFor([&] { return clicks_of(frm::Picture1) == 1; })) {
      throw std::runtime_error("a click on Picture1 was not handled");
    }
    marker(probe, window);
    ClickOn(probe, window, frm::Label5);
    if (!WaitFor([&] { return owner_.ticks >= kTicks; }, 60s)) {
      throw std::runtime_error("the timer did not tick 250 times within 60 s");
    }
    marker(probe, window);  // the 250th tick turned it off
    // On again, then off with a click.
    const int so_far = owner_.ticks;
    ClickOn(probe, window, frm::Label5);
    WaitFor([&] { return owner_.ticks >= so_far + 3; });
    ClickOn(probe, window, frm::Label6);
    WaitFor([&] { return clicks_of(frm::Label6) == 1; });
    marker(probe, window);
  });
  EXPECT_EQ(before_enabling, 0);
  ASSERT_EQ(at_markers.size(), 4u);
  EXPECT_EQ(at_markers[0], 0);
  EXPECT_EQ(at_markers[1], 0);
  EXPECT_EQ(at_markers[2], kTicks);
  EXPECT_GE(at_markers[3], kTicks + 3);
  EXPECT_EQ(at_markers[3], owner_.ticks);

  ASSERT_EQ(times.size(), static_cast<std::size_t>(kTicks));
  auto seconds = [&](Clock::time_point at) {
    return std::chrono::duration<double>(at - enabled_at).count();
  };
  for (int k = 1; k <= kTicks; ++k) {
    // (The start is taken in the click handler, a moment after the timer's.)
    EXPECT_GE(seconds(times[static_cast<std::size_t>(k - 1)]), k * 0.1 - 0.01) << "tick " << k;
  }
  const double last = seconds(times.back());
  std::printf("the 250th tick came %.3f s after the start\n", last);
  EXPECT_LE(last, 25.5);
}

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Source { kClick, kTick, kClose };

class HandlerFailureTest : public FltkWindowTest, public ::testing::WithParamInterface<Source> {};

TEST_P(HandlerFailureTest, ComesOutOfShowModalAndTheWindowGoes) {
  OnlyPage(frm::frmStep2);
  owner_.on_click = [](int) { throw Failure("from a click"); };
  owner_.on_timer = [] { throw Failure("from a tick"); };
  owner_.on_close = [] { throw Failure("from a close request"); };
  owner_.hide_on_close = false;
  if (GetParam() == Source::kTick) window_->SetTimerEnabled(frm::tmr1, true);

  std::thread hand([&] {
    if (GetParam() == Source::kTick) return;  // the first tick fails by itself
    XProbe probe;
    const unsigned long window = probe.WaitForWindow(kCaption);
    if (window == 0) return;
    if (GetParam() == Source::kClick) ClickOn(probe, window, frm::cmdSuiv);
    if (GetParam() == Source::kClose) probe.SendClose(window);
  });
  EXPECT_THROW(window_->ShowModal(), Failure);
  hand.join();
  XProbe probe;
  EXPECT_TRUE(WaitFor([&] { return !probe.Showing(kCaption); }));
  // The next handler runs again.
  owner_.on_click = nullptr;
  owner_.on_timer = nullptr;
  owner_.on_close = nullptr;
  owner_.hide_on_close = true;
  if (GetParam() == Source::kTick) window_->SetTimerEnabled(frm::tmr1, true);
  RunModal([&](XProbe&, unsigned long) {});
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerFailureTest,
                         ::testing::Values(Source::kClick, Source::kTick, Source::kClose),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           switch (info.param) {
                             case Source::kClick:
                               return "Click";
                             case Source::kTick:
                               return "Tick";
                             case Source::kClose:
                               return "CloseRequest";
                           }
                           return "Unknown";
                         });

TEST_F(FltkWindowTest, ControlsKeepTheirStateAndRefuseWhatTheirKindLacks) {
  // As the table creates them.
  EXPECT_TRUE(window_->IsChecked(frm::optnChoix0));
  EXPECT_FALSE(window_->IsChecked(frm::optnChoix2));
  EXPECT_FALSE(window_->IsChecked(frm::chkAuto));
  EXPECT_FALSE(window_->IsChecked(frm::chkPasAff));
  EXPECT_EQ(window_->GetText(frm::lblResAct), "1024x768x32");
  EXPECT_EQ(window_->GetText(frm::Label1), "");
  EXPECT_EQ(window_->GetProgressMax(frm::pb1), 250.0f);
  EXPECT_EQ(window_->GetProgress(frm::pb1), 0.0f);

  // Texts come back as given, signs FLTK would read as symbols included.
  for (const int row : {frm::lblResAct, frm::optnChoix2, frm::chkAuto, frm::cmdSuiv}) {
    const std::string text = "Café @B 100% & co";
    window_->SetText(row, text);
    EXPECT_EQ(window_->GetText(row), text);
  }
  window_->SetProgress(frm::pb1, 249.0f);
  EXPECT_EQ(window_->GetProgress(frm::pb1), 249.0f);

  EXPECT_THROW(window_->SetProgress(frm::pb1, 251.0f), Error);
  EXPECT_THROW(window_->SetProgress(frm::pb1, -1.0f), Error);
  EXPECT_THROW(window_->SetText(frm::pb1, "x"), Error);
  EXPECT_THROW(window_->IsChecked(frm::cmdSuiv), Error);
  EXPECT_THROW(window_->SetTimerEnabled(frm::pb1, true), Error);
  EXPECT_THROW(window_->GetText(frm::kCount), Error);
}

// What the user sees of a page: counts of pixels of one colour in a control.
int Count(const std::vector<Rgb>& pixels, Rgb colour) {
  return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
}

// Pixels that read as red, the smoothed edges of red letters included.
int Reddish(const std::vector<Rgb>& pixels) {
  return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](const Rgb& pixel) {
    return pixel.red >= 200 && pixel.green <= 90 && pixel.blue <= 90;
  }));
}

TEST_F(FltkWindowTest, FailureTextIsRedAndTheBarFillsWithTheHighlight) {
  OnlyPage(frm::frmStep1);
  window_->SetVisible(frm::lblEchec, true);
  int pure_red = 0;
  int red_in_failure_text = 0;
  int red_in_announcement = 0;
  RunModal([&](XProbe& probe, unsigned long window) {
    // Drawn once the failure text shows in red.
    WaitFor([&] { return Reddish(probe.Pixels(window, Place(frm::lblEchec))) > 300; });
    const std::vector<Rgb> failure_text = probe.Pixels(window, Place(frm::lblEchec));
    pure_red = Count(failure_text, Rgb{255, 0, 0});
    red_in_failure_text = Reddish(failure_text);
    red_in_announcement = Reddish(probe.Pixels(window, Place(frm::Label4)));
  });
  EXPECT_GT(pure_red, 20);
  EXPECT_GT(red_in_failure_text, 300);
  EXPECT_EQ(red_in_announcement, 0);

  OnlyPage(frm::frmStep2);
  window_->SetProgress(frm::pb1, 125.0f);  // half of 250
  const Rgb highlight{0x00, 0x78, 0xD7};
  int left_half = 0;
  int right_half = 0;
  RunModal([&](XProbe& probe, unsigned long window) {
    const Rect whole = Place(frm::pb1);
    // Drawn once the highlight shows in the bar.
    WaitFor([&] { return Count(probe.Pixels(window, whole), highlight) > 0; });
    Rect bar = whole;
    // Left of the middle, and right of it beyond the bar's border.
    bar.w = bar.w / 2 - 4;
    left_half = Count(probe.Pixels(window, bar), highlight);
    bar.x += bar.w + 8;
    right_half = Count(probe.Pixels(window, bar), highlight);
  });
  const Rect bar = Place(frm::pb1);
  EXPECT_GT(left_half, (bar.w / 2 - 4) * bar.h / 2);
  EXPECT_EQ(right_half, 0);
}

TEST(FltkFonts, ArialIsRenderedByAnInstalledFamily) {
  const std::string family = FltkToolkit::ResolvedFamily("Arial");
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family;
}

// --- The message box ---------------------------------------------------------

enum class Answer { kReturn, kSpace, kEscape, kClose };

class FltkMessageBoxTest : public ::testing::TestWithParam<Answer> {
 protected:
  static void SetUpTestSuite() {
    std::ifstream file(LIAISON_FLTK_DISPLAY_FILE);
    std::string display;
    if (file >> display) setenv("DISPLAY", display.c_str(), 1);
  }
};

TEST_P(FltkMessageBoxTest, ClosesOnTheUsersAnswerAndShowsTheErrorSignOnlyWhenAsked) {
  const std::string title = "Attention modification !!";
  const std::string text =
      "Votre résolution a été modifié depuis le dernier lancement de votre logiciel, Veuillez "
      "sauvegarder vos nouveaux paramètres";
  for (const std::uint32_t style : {IMessageBox::kOkOnly, IMessageBox::kIconError}) {
    SCOPED_TRACE(style);
    Rect box;
    Rect screen;
    int sign_pixels = -1;
    std::string failure;
    std::atomic<bool> returned{false};
    std::thread hand([&] {
      try {
        XProbe probe;
        const unsigned long window = probe.WaitForWindow(title);
        if (window == 0) throw std::runtime_error("no message box");
        box = probe.Geometry(window);
        screen = probe.Screen();
        // Drawn once its text shows and two looks in a row see the same.
        std::vector<Rgb> last;
        WaitFor([&] {
          std::vector<Rgb> now = probe.Pixels(window, {0, 0, box.w, box.h});
          const auto dark = std::count_if(now.begin(), now.end(), [](const Rgb& pixel) {
            return pixel.red < 80 && pixel.green < 80 && pixel.blue < 80;
          });
          const bool steady = dark > 100 && now == last;
          last = std::move(now);
          return steady;
        });
        sign_pixels = Count(probe.Pixels(window, {0, 0, 56, box.h}), Rgb{0xC4, 0x2B, 0x1C});
        probe.PointAt(box.x + box.w / 2, box.y + 4);
        switch (GetParam()) {
          case Answer::kReturn:
            XProbe::Keys("Return");
            break;
          case Answer::kSpace:
            XProbe::Keys("space");
            break;
          case Answer::kEscape:
            XProbe::Keys("Escape");
            break;
          case Answer::kClose:
            probe.SendClose(window);
            break;
        }
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (!WaitFor([&] { return returned.load(); }, 10s)) {
        std::fprintf(stderr, "the message box did not close\n");
        std::abort();
      }
    });
    FltkMessageBox().Show(text, title, style);
    returned = true;
    hand.join();
    EXPECT_EQ(failure, "");
    // Sized to its text (wrapped, so wider than tall), centred.
    EXPECT_GT(box.w, box.h);
    EXPECT_LT(box.w, screen.w / 2);
    EXPECT_LE(std::abs(box.x + box.w / 2 - screen.w / 2), 1);
    EXPECT_LE(std::abs(box.y + box.h / 2 - screen.h / 2), 1);
    if (style == IMessageBox::kIconError) {
      EXPECT_GT(sign_pixels, 200);
    } else {
      EXPECT_EQ(sign_pixels, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, FltkMessageBoxTest,
                         ::testing::Values(Answer::kReturn, Answer::kSpace, Answer::kEscape,
                                           Answer::kClose),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                           switch (info.param) {
                             case Answer::kReturn:
                               return "Enter";
                             case Answer::kSpace:
                               return "Space";
                             case Answer::kEscape:
                               return "Escape";
                             case Answer::kClose:
                               return "CloseButton";
                           }
                           return "Unknown";
                         });

}  // namespace
}  // namespace liaison
