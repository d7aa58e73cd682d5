// The resolution wizard driven as a user would, on the headless toolkit: the
// pages, the buttons, the countdown, what it writes and where the run goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/memory/Memory.h"
#include "settings/LinkFile.h"
#include "startup/Launcher.h"
#include "wizard/Layout.h"
#include "wizard/ResolutionWizard.h"

namespace liaison {
namespace {

using memory::HeadlessWindow;
using Step = std::function<void(HeadlessWindow&)>;

constexpr int kPages[] = {frm::frmStep0, frm::frmStep1, frm::frmStep2, frm::frmStep3,
                          frm::frmStep4};

// The page on show, or -1 when none or several are.
int PageOnShow(const HeadlessWindow& w) {
  int page = -1;
  for (int i = 0; i < 5; ++i) {
    if (w.State(kPages[i]).visible) {
      if (page != -1) return -1;
      page = i;
    }
  }
  return page;
}

frmChangeRes& Wizard(HeadlessWindow& w) {
  return dynamic_cast<frmChangeRes&>(w.events());
}

// The page that the end of a countdown shows when its mode is not kept: page
// 1 with its failure text, the countdown stopped, both buttons usable, the
// window centred for 800x600.
void ExpectFailurePage(HeadlessWindow& w) {
  EXPECT_EQ(PageOnShow(w), 1);
  EXPECT_TRUE(w.State(frm::lblEchec).visible);
  EXPECT_TRUE(Wizard(w).ShowEchec());
  EXPECT_FALSE(w.State(frm::tmr1).timer);
  EXPECT_TRUE(w.State(frm::cmdPrec).enabled);
  EXPECT_TRUE(w.State(frm::cmdSuiv).enabled);
  EXPECT_EQ(w.GetText(frm::cmdSuiv), "Suivant >");
  EXPECT_EQ(w.left, 6000 - 5385 / 2);
  EXPECT_EQ(w.top, 4500 - 4755 / 2);
}

void Click(HeadlessWindow& w, int control) {
  ASSERT_TRUE(w.Click(control)) << control;
}

enum class End { kReturned, kEnded };

class WizardTest : public ::testing::Test {
 public:
  void SetUpMachine(std::uint32_t width, std::uint32_t height, std::int16_t bits,
                    const std::string& keys = "APPLICATION_NAME=Atelier\n") {
    machine = std::make_unique<memory::Machine>(width, height, bits);
    machine->LinkFile() = "[APPLICATIONS]\n" + keys;
  }

  void Then(Step step) { machine->toolkit.script.push_back(std::move(step)); }
  void ThenClick(int control) {
    Then([control](HeadlessWindow& w) { Click(w, control); });
  }
  void ThenTick(int times) {
    Then([times](HeadlessWindow& w) {
      for (int i = 0; i < times; ++i) ASSERT_TRUE(w.Tick(frm::tmr1)) << "tick " << i + 1;
    });
  }

  // A whole run of the launcher, which opens the wizard from a small display.
  End RunMain() {
    Launcher launcher(machine->platform);
    try {
      launcher.Main();
    } catch (const memory::ProgramEnded&) {
      return End::kEnded;
    }
    EXPECT_TRUE(machine->toolkit.script.empty()) << "the wizard closed before the script's end";
    return End::kReturned;
  }

  std::string Key(std::string_view key) {
    return OpenLinkFile(machine->platform).Get_Key_Of_Section("APPLICATIONS", key, "(absent)");
  }

  std::unique_ptr<memory::Machine> machine;
};

TEST_F(WizardTest, OpensOnPageZeroWithItsTexts) {
  SetUpMachine(800, 600, 16);
  Then([this](HeadlessWindow& w) {
    EXPECT_TRUE(w.modal);
    EXPECT_EQ(w.z_order, -1);
    EXPECT_EQ(PageOnShow(w), 0);
    EXPECT_FALSE(w.State(frm::cmdPrec).visible);
    EXPECT_EQ(w.GetText(frm::cmdSuiv), "Suivant >");
    EXPECT_EQ(w.GetText(frm::lblResMin), "1024x768x16");
    EXPECT_EQ(w.GetText(frm::lblResAct), "800x600x16");
    EXPECT_EQ(w.GetText(frm::Label1), "Atelier nécessite une résolution d'écran minimale :");
    EXPECT_EQ(w.GetText(frm::optnChoix2),
              "Ne pas changer ma résolution d'écran et quitter Atelier");
    EXPECT_EQ(w.GetText(frm::Label7),
              "Votre résolution d'écran a été modifiée. L'ancienne résolution sera restaurée "
              "lorsque vous quitterez ce programme. Atelier peut changer la résolution d'écran de "
              "manière automatique. Pour cela, cochez la case ci-dessous.");
    EXPECT_EQ(w.GetText(frm::chkAuto),
              "Je veux que la résolution de mon écran soit automatiquement modifiée aux prochains "
              "démarrages de Atelier.");
    EXPECT_EQ(w.GetText(frm::Label8),
              "Atelier va continuer à être exécuté et votre résolution ne sera pas modifiée. Pour "
              "ne plus voir apparaître cette fenêtre, cochez la case ci-dessous.");
    EXPECT_TRUE(w.IsChecked(frm::optnChoix0));
    EXPECT_FALSE(w.State(frm::tmr1).timer);
    EXPECT_EQ(Key("RES_ORIGINE"), "800x600x16");
  });
  ThenClick(frm::optnChoix2);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kEnded);
}

TEST_F(WizardTest, TypicalRunConfirmsAndAsksForAutomaticChange) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  Then([](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 1);
    EXPECT_FALSE(w.State(frm::lblEchec).visible);
    EXPECT_TRUE(w.State(frm::cmdPrec).visible);
  });
  ThenClick(frm::cmdSuiv);
  Then([this](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 2);
    EXPECT_EQ(machine->display.Mode(), "1024x768x16");
    EXPECT_FALSE(w.State(frm::cmdSuiv).enabled);
    EXPECT_FALSE(w.State(frm::cmdPrec).enabled);
    EXPECT_EQ(w.GetProgress(frm::pb1), 0.0f);
    EXPECT_EQ(Wizard(w).ChangeResult(), 0);
    // Centred for 1024x768: half the screen less half the window, in twips.
    EXPECT_EQ(w.left, 7680 - 5385 / 2);
    EXPECT_EQ(w.top, 5760 - 4755 / 2);
  });
  ThenTick(1);
  Then([](HeadlessWindow& w) { EXPECT_EQ(w.GetProgress(frm::pb1), 1.0f); });
  ThenClick(frm::Label6);
  Then([](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 3);
    EXPECT_FALSE(w.State(frm::tmr1).timer);
    EXPECT_EQ(w.GetText(frm::cmdSuiv), "Terminer >|");
    EXPECT_TRUE(w.State(frm::cmdSuiv).enabled);
    // No way back from here.
    EXPECT_TRUE(w.State(frm::cmdPrec).visible);
    EXPECT_FALSE(w.Click(frm::cmdPrec));
  });
  ThenClick(frm::chkAuto);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->toolkit.window, nullptr);  // unloaded
  EXPECT_EQ(machine->display.Mode(), "1024x768x16");
  EXPECT_EQ(Key("AutoChangeRes"), "OK");
  EXPECT_EQ(Key("RES_ORIGINE"), "800x600x16");
  ASSERT_EQ(machine->process.started.size(), 1u);
  EXPECT_EQ(machine->process.started[0].first, "/opt/app/Atelier");

  // The two runs after it alternate the mode.
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->display.Mode(), "800x600x16");
  EXPECT_EQ(machine->process.started.size(), 1u);
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->display.Mode(), "1024x768x16");
  EXPECT_EQ(machine->process.started.size(), 2u);
  EXPECT_EQ(Key("RES_ORIGINE"), "800x600x16");
}

TEST_F(WizardTest, FinishingWithoutTheBoxWritesNothing) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdValider);
  Then([this](HeadlessWindow&) { EXPECT_EQ(machine->profile.writes, 1); });
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->profile.writes, 1);
  EXPECT_EQ(Key("AutoChangeRes"), "(absent)");
  EXPECT_EQ(machine->display.Mode(), "1024x768x16");
  EXPECT_EQ(machine->process.started.size(), 1u);
}

TEST_F(WizardTest, UnconfirmedSwitchComesBackOnThe251stTick) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  // Each tick moves the bar one step, the 249th to 249 and the 250th to the
  // full 250, and none of them ends the countdown.
  Then([this](HeadlessWindow& w) {
    for (int tick = 1; tick <= 250; ++tick) {
      ASSERT_TRUE(w.Tick(frm::tmr1)) << "tick " << tick;
      ASSERT_EQ(w.GetProgress(frm::pb1), static_cast<float>(tick)) << "tick " << tick;
      ASSERT_EQ(PageOnShow(w), 2) << "tick " << tick;
      ASSERT_EQ(machine->display.Mode(), "1024x768x16") << "tick " << tick;
    }
  });
  Then([this](HeadlessWindow& w) {
    EXPECT_EQ(w.GetProgress(frm::pb1), 250.0f);
    EXPECT_EQ(PageOnShow(w), 2);
    EXPECT_EQ(machine->display.Mode(), "1024x768x16");
  });
  ThenTick(1);
  Then([this](HeadlessWindow& w) {
    EXPECT_EQ(machine->display.Mode(), "800x600x16");
    ExpectFailurePage(w);
  });
  // The failure text stays on every later visit; a new attempt starts from 0.
  ThenClick(frm::cmdPrec);
  ThenClick(frm::cmdSuiv);
  Then([](HeadlessWindow& w) { EXPECT_TRUE(w.State(frm::lblEchec).visible); });
  ThenClick(frm::cmdSuiv);
  Then([this](HeadlessWindow& w) {
    EXPECT_EQ(w.GetProgress(frm::pb1), 0.0f);
    EXPECT_EQ(machine->display.Mode(), "1024x768x16");
  });
  ThenClick(frm::cmdValider);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->display.Mode(), "1024x768x16");
}

TEST_F(WizardTest, SwitchThatDidNotTakeExpiresOnTheSecondTick) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted but not taken");
    SetUpMachine(800, 600, 16);
    if (refused) {
      machine->display.refused_sizes.insert({1024, 768});
    } else {
      machine->display.ignore_changes = true;
    }
    ThenClick(frm::cmdSuiv);
    ThenClick(frm::cmdSuiv);
    Then([refused](HeadlessWindow& w) {
      EXPECT_EQ(w.GetProgress(frm::pb1), 249.0f);
      EXPECT_EQ(Wizard(w).ChangeResult(), refused ? IDisplay::kBadMode : 0);
    });
    ThenTick(1);
    Then([](HeadlessWindow& w) {
      EXPECT_EQ(w.GetProgress(frm::pb1), 250.0f);
      EXPECT_EQ(PageOnShow(w), 2);
    });
    ThenTick(1);
    Then([](HeadlessWindow& w) {
      EXPECT_EQ(PageOnShow(w), 1);
      EXPECT_TRUE(w.State(frm::lblEchec).visible);
    });
    ThenClick(frm::cmdPrec);
    ThenClick(frm::optnChoix2);
    ThenClick(frm::cmdSuiv);
    EXPECT_EQ(RunMain(), End::kEnded);
    EXPECT_EQ(machine->display.Mode(), "800x600x16");
    EXPECT_TRUE(machine->process.started.empty());
  }
}

// A confirmation in the short time between a switch that did not take and
// the expiry keeps nothing: the failure page comes at once.
TEST_F(WizardTest, ConfirmationOfASwitchThatDidNotTakeLeadsToTheFailurePage) {
  SetUpMachine(800, 600, 16);
  machine->display.ignore_changes = true;
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::Label6);
  Then([](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 1);
    EXPECT_TRUE(w.State(frm::lblEchec).visible);
    EXPECT_FALSE(w.State(frm::tmr1).timer);
  });
  ThenClick(frm::cmdPrec);
  ThenClick(frm::optnChoix2);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kEnded);
  EXPECT_EQ(machine->display.Mode(), "800x600x16");
  EXPECT_TRUE(machine->process.started.empty());
}

// Something else changed the mode during the countdown (a compositor's
// reload, a display daemon, another tool): VALIDER looks at the mode in force
// and keeps only the one that the countdown switched to.
TEST_F(WizardTest, ConfirmationKeepsOnlyTheModeInForce) {
  struct MeanwhileCase {
    const char* what;
    std::uint32_t width, height;
    std::int16_t bits;
    bool kept;
  };
  const MeanwhileCase cases[] = {
      {"the old mode put back", 800, 600, 16, false},
      {"another mode set", 640, 480, 16, false},
      {"the width left, another height", 1024, 600, 16, false},
      {"another width, the height left", 1280, 768, 16, false},
      {"the same size at another depth", 1024, 768, 32, true},
  };
  for (const MeanwhileCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(800, 600, 16);
    ThenClick(frm::cmdSuiv);
    ThenClick(frm::cmdSuiv);
    ThenTick(10);
    Then([this, &c](HeadlessWindow&) { machine->display.Set(c.width, c.height, c.bits); });
    ThenTick(1);
    ThenClick(frm::cmdValider);
    if (c.kept) {
      Then([](HeadlessWindow& w) { EXPECT_EQ(PageOnShow(w), 3); });
      ThenClick(frm::cmdSuiv);
      EXPECT_EQ(RunMain(), End::kReturned);
      EXPECT_EQ(machine->process.started.size(), 1u);
      continue;
    }
    Then([this](HeadlessWindow& w) {
      // As at the end of the countdown: the saved mode back, the failure page.
      EXPECT_EQ(machine->display.Mode(), "800x600x16");
      ExpectFailurePage(w);
      EXPECT_TRUE(machine->process.started.empty());
    });
    // The user tries again, and this time the mode stays.
    ThenClick(frm::cmdSuiv);
    Then([](HeadlessWindow& w) { EXPECT_EQ(w.GetProgress(frm::pb1), 0.0f); });
    ThenClick(frm::cmdValider);
    Then([](HeadlessWindow& w) { EXPECT_EQ(PageOnShow(w), 3); });
    ThenClick(frm::cmdSuiv);
    EXPECT_EQ(RunMain(), End::kReturned);
    EXPECT_EQ(machine->display.Mode(), "1024x768x16");
    EXPECT_EQ(machine->process.started.size(), 1u);
  }
}

// Records what the wizard asks of its guardian, with the display's state at
// that moment, and hands out a signal's request when a test sets one.
class RecordingGuardian final : public IGuardian {
 public:
  explicit RecordingGuardian(memory::Display& display) : display_(display) {}
  void Watch(const std::string& saved) override {
    events.push_back("watch " + saved + " after " + std::to_string(display_.requests.size()) +
                     " changes");
  }
  void Settle() override { events.push_back("settle at " + display_.Mode()); }
  std::string EndRequested() override { return std::exchange(request, {}); }

  std::vector<std::string> events;
  std::string request;

 private:
  memory::Display& display_;
};

struct GuardedRun {
  End end;
  std::string error;
  Error::Kind kind = Error::Kind::kOverflow;
};

GuardedRun RunGuarded(memory::Machine& machine, IGuardian& guardian) {
  Launcher launcher(machine.platform, guardian);
  try {
    launcher.Main();
  } catch (const memory::ProgramEnded&) {
    return {End::kEnded, ""};
  } catch (const Error& error) {
    return {End::kReturned, error.what(), error.kind()};
  }
  return {End::kReturned, ""};
}

// The guardian watches from right before the switch until the mode is
// settled, whichever way the countdown ends.
TEST_F(WizardTest, TheGuardianWatchesFromTheSwitchUntilTheModeIsSettled) {
  using Script = std::function<void(WizardTest&)>;
  struct WatchCase {
    const char* what;
    Script script;
    std::vector<std::string> events;
  };
  const WatchCase cases[] = {
      {"confirmed",
       [](WizardTest& t) {
         t.ThenClick(frm::cmdSuiv);
         t.ThenClick(frm::cmdSuiv);
         t.ThenClick(frm::cmdValider);
         t.ThenClick(frm::cmdSuiv);
       },
       {"watch 800x600x16 after 0 changes", "settle at 1024x768x16"}},
      {"run out, then confirmed on the second attempt",
       [](WizardTest& t) {
         t.ThenClick(frm::cmdSuiv);
         t.ThenClick(frm::cmdSuiv);
         t.ThenTick(251);
         t.ThenClick(frm::cmdSuiv);
         t.ThenClick(frm::Label6);
         t.ThenClick(frm::cmdSuiv);
       },
       {"watch 800x600x16 after 0 changes", "settle at 800x600x16",
        "watch 800x600x16 after 2 changes", "settle at 1024x768x16"}},
      {"window closed during the countdown",
       [](WizardTest& t) {
         t.ThenClick(frm::cmdSuiv);
         t.ThenClick(frm::cmdSuiv);
         t.Then([](HeadlessWindow& w) { w.RequestClose(); });
       },
       {"watch 800x600x16 after 0 changes", "settle at 800x600x16"}},
      {"confirmed after the old mode came back",
       [](WizardTest& t) {
         t.ThenClick(frm::cmdSuiv);
         t.ThenClick(frm::cmdSuiv);
         t.Then([&t](HeadlessWindow&) { t.machine->display.Set(800, 600, 16); });
         t.ThenClick(frm::cmdValider);
         t.ThenClick(frm::cmdPrec);
         t.ThenClick(frm::optnChoix2);
         t.ThenClick(frm::cmdSuiv);
       },
       {"watch 800x600x16 after 0 changes", "settle at 800x600x16"}},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(800, 600, 16);
    RecordingGuardian guardian(machine->display);
    c.script(*this);
    const GuardedRun run = RunGuarded(*machine, guardian);
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(guardian.events, c.events);
  }
}

// A signal that asks the program to end during the countdown: the saved mode
// comes back, the run ends with a report, and nothing is started.
TEST_F(WizardTest, ASignalDuringTheCountdownPutsTheSavedModeBackAndEndsTheRun) {
  struct SignalCase {
    const char* what;
    bool at_confirmation;  // seen by VALIDER rather than by a tick
    bool restore_fails;
  };
  const SignalCase cases[] = {
      {"seen at a tick", false, false},
      {"seen when VALIDER is clicked", true, false},
      {"the saved mode refused", false, true},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(800, 600, 16);
    RecordingGuardian guardian(machine->display);
    ThenClick(frm::cmdSuiv);
    ThenClick(frm::cmdSuiv);
    ThenTick(3);
    Then([this, &guardian, &c](HeadlessWindow&) {
      guardian.request = "SIGTERM";
      if (c.restore_fails) machine->display.refused_sizes.insert({800, 600});
    });
    if (c.at_confirmation) {
      ThenClick(frm::cmdValider);
    } else {
      ThenTick(1);
    }
    const GuardedRun run = RunGuarded(*machine, guardian);
    EXPECT_EQ(run.kind, Error::Kind::kEndRequested);
    EXPECT_TRUE(machine->process.started.empty());
    EXPECT_EQ(Key("RES_ORIGINE"), "800x600x16");
    if (c.restore_fails) {
      EXPECT_EQ(run.error,
                "SIGTERM ended the program during the countdown; the display mode 800x600x16 "
                "could not be put back: the display does not offer that mode.");
      EXPECT_EQ(machine->display.Mode(), "1024x768x16");
      // Left in the guardian's care.
      EXPECT_EQ(guardian.events, std::vector<std::string>{"watch 800x600x16 after 0 changes"});
    } else {
      EXPECT_EQ(run.error,
                "SIGTERM ended the program during the countdown; the display mode 800x600x16 "
                "was put back.");
      EXPECT_EQ(machine->display.Mode(), "800x600x16");
      EXPECT_EQ(guardian.events, (std::vector<std::string>{"watch 800x600x16 after 0 changes",
                                                           "settle at 800x600x16"}));
    }
  }
}

// The report of such an end goes to standard error alone: no box waits for
// an answer from a user who asked the program to end.
TEST_F(WizardTest, AnEndOnRequestIsReportedWithoutABox) {
  SetUpMachine(800, 600, 16);
  RecordingGuardian guardian(machine->display);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  Then([&guardian](HeadlessWindow&) { guardian.request = "SIGINT"; });
  ThenTick(1);
  std::vector<std::string> lines;
  EXPECT_EQ(RunLauncher(
                machine->platform, [&lines](std::string_view line) { lines.emplace_back(line); },
                true, &guardian),
            1);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "liaison: SIGINT ended the program during the countdown; the display mode "
                       "800x600x16 was put back."});
  EXPECT_TRUE(machine->message_box.shown.empty());
  EXPECT_EQ(machine->display.Mode(), "800x600x16");
}

TEST_F(WizardTest, BackToPageZeroWritesTheStartModeAgain) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  Then([this](HeadlessWindow&) {
    EXPECT_EQ(machine->profile.writes, 1);
    OpenLinkFile(machine->platform).Set_Key_Of_Section("APPLICATIONS", "RES_ORIGINE", "edited");
  });
  ThenClick(frm::cmdPrec);
  Then([this](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 0);
    EXPECT_EQ(machine->profile.writes, 3);
    EXPECT_EQ(Key("RES_ORIGINE"), "800x600x16");
  });
  ThenClick(frm::optnChoix2);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kEnded);
}

struct QuitCase {
  const char* what;
  std::uint32_t width, height;
  const char* res_origine_after;
};

TEST_F(WizardTest, QuittingFromPageZeroStartsNothing) {
  const QuitCase cases[] = {
      {"too small: the page-0 record stays", 800, 600, "800x600x16"},
      {"large enough: the record is emptied", 1280, 768, ""},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(c.width, c.height, 16);
    ThenClick(frm::optnChoix2);
    ThenClick(frm::cmdSuiv);
    EXPECT_EQ(RunMain(), End::kEnded);
    EXPECT_EQ(Key("RES_ORIGINE"), c.res_origine_after);
    EXPECT_TRUE(machine->process.started.empty());
    EXPECT_TRUE(machine->display.requests.empty());
  }
}

TEST_F(WizardTest, PageFourStoresTheChoiceAndLeadsBackToPageOne) {
  SetUpMachine(1280, 768, 16);
  Then([](HeadlessWindow& w) {
    Wizard(w).ShowStep(4);
    EXPECT_EQ(PageOnShow(w), 4);
    EXPECT_EQ(w.GetText(frm::cmdSuiv), "Terminer >|");
    EXPECT_TRUE(Wizard(w).LastStep());
  });
  ThenClick(frm::cmdPrec);
  Then([](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 1);
    EXPECT_EQ(w.GetText(frm::cmdSuiv), "Suivant >");
    Wizard(w).ShowStep(4);
  });
  ThenClick(frm::chkPasAff);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->registry.Text("PasAff"), std::optional<std::string>("OK"));
  EXPECT_EQ(machine->registry.OpenKeys(), 0u);
  EXPECT_EQ(machine->process.started.size(), 1u);
}

struct CloseCase {
  const char* what;
  std::uint32_t width, height;
  int clicks_before;  // on "Suivant >"
  End end;
  const char* mode_after;
  const char* res_origine_after;
  bool started;
};

TEST_F(WizardTest, ClosingTheWindowNeverLeavesAnUnconfirmedMode) {
  const CloseCase cases[] = {
      {"page 0, too small", 800, 600, 0, End::kEnded, "800x600x16", "800x600x16", false},
      {"page 1, too small", 800, 600, 1, End::kEnded, "800x600x16", "800x600x16", false},
      {"countdown, too small", 800, 600, 2, End::kEnded, "800x600x16", "800x600x16", false},
      {"countdown, large enough", 1280, 768, 2, End::kEnded, "1280x768x16", "", false},
      {"page 0, large enough", 1280, 768, 0, End::kEnded, "1280x768x16", "", false},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(c.width, c.height, 16);
    for (int i = 0; i < c.clicks_before; ++i) ThenClick(frm::cmdSuiv);
    Then([](HeadlessWindow& w) { w.RequestClose(); });
    EXPECT_EQ(RunMain(), c.end);
    EXPECT_EQ(machine->display.Mode(), c.mode_after);
    EXPECT_EQ(Key("RES_ORIGINE"), c.res_origine_after);
    EXPECT_EQ(!machine->process.started.empty(), c.started);
  }
}

TEST_F(WizardTest, ClosingAfterTheConfirmationFinishes) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdValider);
  ThenClick(frm::chkAuto);
  Then([](HeadlessWindow& w) { w.RequestClose(); });
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->display.Mode(), "1024x768x16");
  EXPECT_EQ(Key("AutoChangeRes"), "OK");
  EXPECT_EQ(machine->process.started.size(), 1u);
}

TEST_F(WizardTest, CentresForAnySizeTheDisplayReports) {
  SetUpMachine(800, 600, 16);
  Then([](HeadlessWindow& w) {
    frmChangeRes& wizard = Wizard(w);
    wizard.CenterForm(32767, 32767);
    EXPECT_EQ(w.left, 32767 * 15 / 2 - 5385 / 2);
    EXPECT_EQ(w.top, 32767 * 15 / 2 - 4755 / 2);
    wizard.CenterForm(100, 100);  // a screen smaller than the window
    EXPECT_EQ(w.left, 750 - 2692);
    EXPECT_EQ(w.top, 750 - 2377);
    // A size with a half rounds to the even neighbour before halving.
    w.outer_width_twips = 5386.5;
    wizard.CenterForm(1024, 768);
    EXPECT_EQ(w.left, 7680 - 5386 / 2);
  });
  ThenClick(frm::optnChoix2);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kEnded);
}

// Keys on the countdown's page. Each case reaches page 1 with the focus on
// "Suivant >" and types its keys there: "+Enter" a key goes down (again: its
// auto-repeat), "-Enter" it comes up, "Enter" both.
struct KeysCase {
  const char* keys;
  bool confirms;
};

void Type(HeadlessWindow& w, std::string_view keys) {
  using Key = HeadlessWindow::Key;
  while (!keys.empty()) {
    const std::size_t end = std::min(keys.find(' '), keys.size());
    std::string_view word = keys.substr(0, end);
    keys.remove_prefix(std::min(end + 1, keys.size()));
    const char how = (word[0] == '+' || word[0] == '-') ? word[0] : ' ';
    if (how != ' ') word.remove_prefix(1);
    const Key key = word == "Tab" ? Key::kTab : word == "Space" ? Key::kSpace : Key::kEnter;
    ASSERT_TRUE(word == "Tab" || word == "Space" || word == "Enter") << word;
    if (how == '+') {
      w.KeyDown(key);
    } else if (how == '-') {
      w.KeyUp(key);
    } else {
      w.Press(key);
    }
  }
}

TEST_F(WizardTest, OnlyAKeyPressMadeOnVALIDERConfirms) {
  const KeysCase cases[] = {
      {"Enter Enter", false},
      {"Space Space", false},
      {"+Enter +Enter +Enter -Enter", false},
      {"+Enter Tab +Enter +Enter -Enter", false},
      {"+Space Tab +Space -Space", false},
      {"Enter Tab Space", true},
      {"Enter Tab Enter", true},
      {"+Enter Tab -Enter Enter", true},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUpMachine(800, 600, 16);
    ThenClick(frm::cmdSuiv);
    Then([](HeadlessWindow& w) {
      EXPECT_EQ(PageOnShow(w), 1);
      EXPECT_EQ(w.focus, frm::cmdSuiv);
    });
    Then([&c](HeadlessWindow& w) { Type(w, c.keys); });
    if (c.confirms) {
      Then([this](HeadlessWindow& w) {
        EXPECT_EQ(PageOnShow(w), 3);
        EXPECT_EQ(machine->display.Mode(), "1024x768x16");
      });
    } else {
      Then([this](HeadlessWindow& w) {
        EXPECT_EQ(PageOnShow(w), 2);
        EXPECT_TRUE(w.State(frm::tmr1).timer);
        EXPECT_EQ(machine->display.Mode(), "1024x768x16");
      });
      // Unconfirmed: the old mode comes back, and Enter on "Suivant >" tries
      // again; this time Tab and Space confirm.
      ThenTick(251);
      Then([this](HeadlessWindow& w) {
        EXPECT_EQ(PageOnShow(w), 1);
        EXPECT_EQ(machine->display.Mode(), "800x600x16");
        EXPECT_EQ(w.focus, frm::cmdSuiv);
        Type(w, "Enter");
        EXPECT_EQ(PageOnShow(w), 2);
        EXPECT_EQ(machine->display.Mode(), "1024x768x16");
        Type(w, "Tab Space");
        EXPECT_EQ(PageOnShow(w), 3);
      });
    }
    ThenClick(frm::cmdSuiv);
    EXPECT_EQ(RunMain(), End::kReturned);
    EXPECT_EQ(machine->display.Mode(), "1024x768x16");
    EXPECT_EQ(machine->process.started.size(), 1u);
  }
}

TEST_F(WizardTest, CountdownPageOpensWithTheFocusOnNoControl) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  Then([](HeadlessWindow& w) {
    EXPECT_EQ(w.focus, IWindow::kNoControl);
    // Tab reaches VALIDER, the only control of the page that can take it.
    Type(w, "Tab");
    EXPECT_EQ(w.focus, frm::cmdValider);
    Type(w, "Tab");
    EXPECT_EQ(w.focus, frm::cmdValider);
  });
  ThenTick(251);
  Then([](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 1);
    EXPECT_EQ(w.focus, frm::cmdSuiv);
  });
  ThenClick(frm::cmdPrec);
  ThenClick(frm::optnChoix2);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kEnded);
}

TEST_F(WizardTest, PageAfterTheConfirmationOpensWithTheFocusOnNoControl) {
  SetUpMachine(800, 600, 16);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdSuiv);
  ThenClick(frm::cmdValider);
  Then([this](HeadlessWindow& w) {
    EXPECT_EQ(PageOnShow(w), 3);
    EXPECT_EQ(w.GetText(frm::cmdSuiv), "Terminer >|");
    EXPECT_EQ(w.focus, IWindow::kNoControl);
    // Nothing has the focus: neither key acts.
    EXPECT_FALSE(w.Press(HeadlessWindow::Key::kSpace));
    EXPECT_FALSE(w.Press(HeadlessWindow::Key::kEnter));
    EXPECT_EQ(PageOnShow(w), 3);
    // Tab leads to the check box first, then to "Terminer >|", and round.
    for (const int expected : {frm::chkAuto, frm::cmdSuiv, frm::chkAuto}) {
      Type(w, "Tab");
      EXPECT_EQ(w.focus, expected);
    }
    EXPECT_TRUE(machine->process.started.empty());
  });
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kReturned);
  EXPECT_EQ(machine->process.started.size(), 1u);
  EXPECT_EQ(Key("AutoChangeRes"), "(absent)");
}

// Keys typed once VALIDER has the focus (by Tab on the countdown's page):
// the press that confirms never reaches a control of the next page, nor
// does a key held since then; the user finishes the wizard only by a press
// made on "Terminer >|" after Tab has led there.
TEST_F(WizardTest, NoKeyPressConfirmsAndFinishesAtOnce) {
  struct Case {
    const char* keys;
    int focus;      // on page 3 afterwards; unused when `finishes`
    bool finishes;  // the wizard is over
    bool ticked;    // the check box was ticked (read from the link file)
  };
  const Case cases[] = {
      {"Space Space", IWindow::kNoControl, false, false},
      {"Enter Enter", IWindow::kNoControl, false, false},
      {"Space Enter", IWindow::kNoControl, false, false},
      {"Enter Space", IWindow::kNoControl, false, false},
      {"+Space +Space +Space -Space", IWindow::kNoControl, false, false},
      {"+Enter +Enter -Enter", IWindow::kNoControl, false, false},
      {"+Space Tab +Space -Space", frm::chkAuto, false, false},
      {"+Enter Tab Tab +Enter -Enter", frm::cmdSuiv, false, false},
      {"Space Tab Space", frm::chkAuto, false, true},
      {"Space Tab Tab Space", 0, true, false},
      {"Enter Tab Tab Enter", 0, true, false},
      {"Space Tab Space Tab Space", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUpMachine(800, 600, 16);
    ThenClick(frm::cmdSuiv);
    ThenClick(frm::cmdSuiv);
    Then([this, &c](HeadlessWindow& w) {
      Type(w, "Tab");
      ASSERT_EQ(w.focus, frm::cmdValider);
      Type(w, c.keys);
      EXPECT_EQ(w.shown, !c.finishes);
      if (c.finishes) return;
      EXPECT_EQ(PageOnShow(w), 3);
      EXPECT_EQ(w.focus, c.focus);
      EXPECT_TRUE(machine->process.started.empty());
      Click(w, frm::cmdSuiv);
    });
    EXPECT_EQ(RunMain(), End::kReturned);
    EXPECT_EQ(machine->display.Mode(), "1024x768x16");
    EXPECT_EQ(machine->process.started.size(), 1u);
    EXPECT_EQ(Key("AutoChangeRes"), c.ticked ? "OK" : "(absent)");
  }
}

// At another resolution than 96 dots per inch the window is larger in
// pixels, and is centred with its own twips to the pixel.
TEST_F(WizardTest, CentresAtAnyResolution) {
  struct Case {
    double twips_per_pixel;
    double outer_pixels_w, outer_pixels_h;
    std::int32_t left, top;
  };
  const Case cases[] = {
      {15.0, 359, 317, 7680 - 5385 / 2, 5760 - 4755 / 2},
      {12.0, 448, 395, 6144 - 5376 / 2, 4608 - 4740 / 2},
      {10.0, 538, 473, 5120 - 5380 / 2, 3840 - 4730 / 2},
      {7.5, 717, 630, 3840 - 5378 / 2, 2880 - 4725 / 2},
  };
  SetUpMachine(800, 600, 16);
  Then([&cases](HeadlessWindow& w) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.twips_per_pixel);
      w.twips_per_pixel = c.twips_per_pixel;
      w.outer_width_twips = c.outer_pixels_w * c.twips_per_pixel;
      w.outer_height_twips = c.outer_pixels_h * c.twips_per_pixel;
      Wizard(w).CenterForm(1024, 768);
      EXPECT_EQ(w.left, c.left);
      EXPECT_EQ(w.top, c.top);
      // In pixels: the middle of the screen less half the window.
      EXPECT_NEAR(w.left / c.twips_per_pixel, 512 - c.outer_pixels_w / 2, 1);
      EXPECT_NEAR(w.top / c.twips_per_pixel, 384 - c.outer_pixels_h / 2, 1);
    }
  });
  ThenClick(frm::optnChoix2);
  ThenClick(frm::cmdSuiv);
  EXPECT_EQ(RunMain(), End::kEnded);
}

// The layout table as the window is created, before any of the wizard's code.
struct NoEvents : IWindowEvents {
  void OnClick(int) override {}
  void OnTimer(int) override {}
  void OnCloseRequest() override {}
};

TEST(WizardLayout, WindowAsCreated) {
  const WindowLayout& layout = FrmChangeResLayout();
  EXPECT_EQ(layout.Find("optnChoix", 0), frm::optnChoix0);
  EXPECT_EQ(layout.Find("optnChoix", 2), frm::optnChoix2);
  EXPECT_EQ(layout.Find("optnChoix", 1), -1);
  EXPECT_EQ(layout.Find("frmStep", 4), frm::frmStep4);
  EXPECT_EQ(layout.Find("Label6"), frm::Label6);

  std::set<int> tabs;
  for (const ControlLayout& c : layout.controls) {
    if (c.kind != ControlKind::kTimer) {
      EXPECT_TRUE(tabs.insert(c.tab_index).second) << c.name;
    }
  }
  EXPECT_EQ(tabs.size(), 25u);
  EXPECT_EQ(*tabs.begin(), 0);
  EXPECT_EQ(*tabs.rbegin(), 24);
  EXPECT_EQ(layout.controls[frm::frmStep0].left - layout.controls[frm::frmStep1].left, 120);
  EXPECT_EQ(layout.controls[frm::frmStep1].top - layout.controls[frm::frmStep4].top, 120);
  EXPECT_EQ(layout.controls[frm::Label6].container, frm::cmdValider);

  NoEvents events;
  memory::HeadlessWindow w(layout, events);
  EXPECT_FALSE(w.State(frm::tmr1).timer);
  EXPECT_EQ(w.GetProgress(frm::pb1), 0.0f);
  EXPECT_EQ(w.GetProgressMax(frm::pb1), 250.0f);
  EXPECT_FALSE(w.State(frm::lblEchec).visible);
  EXPECT_FALSE(w.State(frm::frmStep3).visible);
  EXPECT_TRUE(w.IsChecked(frm::optnChoix0));
  EXPECT_FALSE(w.IsChecked(frm::optnChoix2));
  EXPECT_FALSE(w.IsChecked(frm::chkAuto));
  EXPECT_FALSE(w.IsChecked(frm::chkPasAff));
  for (int empty : {frm::Label1, frm::Label7, frm::Label8, frm::chkAuto, frm::optnChoix2}) {
    EXPECT_EQ(w.GetText(empty), "") << empty;
  }
  EXPECT_EQ(w.GetText(frm::lblResMin), "1024x768x32");
  EXPECT_EQ(w.GetText(frm::lblResAct), "1024x768x32");
  EXPECT_NE(w.GetText(frm::Label4).find("le résolution d'écran"), std::string::npos);
  EXPECT_NE(w.GetText(frm::lblEchec).find("résolutin d'écran"), std::string::npos);
}

// The room a label may grow into: up to the next control beside or below it
// in its container, or the container's edge (a box's from inside its sunken
// edge), never less than the table's size.
TEST(WizardLayout, RoomStopsAtTheNextControlOrTheContainersEdge) {
  const WindowLayout& layout = FrmChangeResLayout();
  struct Case {
    int row;
    Room room;
  };
  for (const Case& c : {
           // Page 1: down to lblEchec, right to the page's edge.
           Case{frm::Label4, {4935 - 120, 1680 - 120}},
           // Inside the box cmdValider, 2 pixels of edge on each side.
           Case{frm::Label6, {1815 - 60 - 480, 495 - 60 - 120}},
           // Page 0: down to lblResAct, and to optnChoix 0.
           Case{frm::Label2, {4935 - 120, 1440 - 1080}},
           Case{frm::Label3, {4935 - 120, 2280 - 1920}},
           // Page 4: down to chkPasAff.
           Case{frm::Label8, {4935 - 120, 2040 - 120}},
           // The last control of its page has no room below.
           Case{frm::pb1, {4935 - 150, 495}},
           // On the window: right to cmdSuiv, down to the client area's edge.
           Case{frm::cmdPrec, {2730 - 810, 4380 - 3960}},
       }) {
    SCOPED_TRACE(layout.controls[static_cast<std::size_t>(c.row)].name);
    const Room room = layout.RoomFor(c.row);
    EXPECT_EQ(room.width, c.room.width);
    EXPECT_EQ(room.height, c.room.height);
  }
  // Never smaller than the table's size, nor covering a control of its
  // container that the table keeps apart from it.
  for (std::size_t row = 0; row < layout.controls.size(); ++row) {
    const ControlLayout& c = layout.controls[row];
    if (c.kind == ControlKind::kTimer) continue;
    SCOPED_TRACE(c.name);
    const Room room = layout.RoomFor(static_cast<int>(row));
    EXPECT_GE(room.width, c.width);
    EXPECT_GE(room.height, c.height);
    for (const ControlLayout& other : layout.controls) {
      if (&other == &c || other.container != c.container || other.kind == ControlKind::kTimer) {
        continue;
      }
      const auto apart = [&](int width, int height) {
        return c.left + width <= other.left || other.left + other.width <= c.left ||
               c.top + height <= other.top || other.top + other.height <= c.top;
      };
      if (!apart(c.width, c.height)) continue;
      EXPECT_TRUE(apart(room.width, c.height)) << "grown right over " << other.name;
      EXPECT_TRUE(apart(c.width, room.height)) << "grown down over " << other.name;
    }
  }
}

}  // namespace
}  // namespace liaison
