// What a run of the launcher does, from the display mode and the link file it
// finds: the mode afterwards, the link file, the registry, what was started.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/memory/Memory.h"
#include "settings/LinkFile.h"
#include "startup/Launcher.h"

namespace liaison {
namespace {

// Thrown by the test's script when the wizard shows, to stop the run there.
struct WizardShown {};

// How a run ended: kReturned when Main came back normally, kEnded when the in-memory machine threw
// ProgramEnded, kError for a thrown Error, kWizard when the wizard window was shown.
enum class End { kReturned, kEnded, kError, kWizard };

// The result of one run. Only a kError run fills error and kind.
struct Outcome {
  End end;
  std::string error;
  // Runs that did not end with kError keep this default, so kind only means something when end is
  // kError.
  Error::Kind kind = Error::Kind::kOverflow;
};

// Each test builds a fresh in-memory machine, runs the launcher once or more, and then inspects
// the display, the link file, the registry, the started processes and the boxes shown.
class StartupTest : public ::testing::Test {
 protected:
  // Replaces any earlier machine, so each case of a table loop starts from a display of width x
  // height at bits depth, with no state left from the case before.
  void SetUpMachine(std::uint32_t width, std::uint32_t height, std::int16_t bits,
                    const std::string& keys) {
    machine = std::make_unique<memory::Machine>(width, height, bits);
    // An empty keys string writes no link file at all, which is the "no link file" case. Any other
    // string is put under an [APPLICATIONS] header.
    if (!keys.empty()) machine->LinkFile() = "[APPLICATIONS]\n" + keys;
    // The first script step runs when the wizard window shows and throws WizardShown. A run that
    // reaches the wizard therefore ends there as kWizard, after whatever the wizard does on
    // opening.
    machine->toolkit.script.push_back([](memory::HeadlessWindow&) { throw WizardShown{}; });
  }

  // Runs on the machine's own platform. The overload below lets a test swap in another display.
  Outcome RunMain() { return RunMain(machine->platform); }
  Outcome RunMain(const Platform& platform) {
    // A new Launcher is built on each call, so successive runs share nothing but the machine.
    Launcher launcher(platform);
    try {
      launcher.Main();
      return {End::kReturned, ""};
    } catch (const memory::ProgramEnded&) {
      return {End::kEnded, ""};
    } catch (const WizardShown&) {
      return {End::kWizard, ""};
    } catch (const Error& error) {
      // The message and the kind are copied out because the Error does not outlive the catch.
      return {End::kError, error.what(), error.kind()};
    }
  }

  // Reads the link file back through OpenLinkFile, so the test sees what the launcher wrote.
  std::string Key(std::string_view key) {
    // "(absent)" marks a key that is missing, which keeps it apart from a key emptied to "". The
    // case tables rely on this to tell "never recorded" from "forgotten".
    return OpenLinkFile(machine->platform).Get_Key_Of_Section("APPLICATIONS", key, "(absent)");
  }
  std::vector<std::string> Started() {
    std::vector<std::string> files;
    // Each entry pairs the started file with the style it was started with.
    for (const auto& [file, style] : machine->process.started) {
      // Every start is expected with style 2. A mismatch fails the test but the file is still
      // listed.
      EXPECT_EQ(style, 2);
      files.push_back(file);
    }
    return files;
  }

  std::unique_ptr<memory::Machine> machine;
};

const std::vector<std::string> kNothing;
// The program folder /opt/app/ joined with APPLICATION_NAME=Atelier.
const std::vector<std::string> kAtelier{"/opt/app/Atelier"};

struct Case {
  const char* what;
  std::uint32_t width, height;
  std::int16_t bits;
  const char* keys;     // the link file's APPLICATIONS section
  const char* pas_aff;  // the registry's PasAff, or null for none
  End end;
  // The display mode after the run, written as width x height x bits, for example "1024x768x16".
  const char* mode_after;
  const char* res_origine_after;  // the wizard's first page records the mode it shows
  // Whether exactly kAtelier was started, as opposed to nothing.
  bool started;
};

TEST_F(StartupTest, EachRunDoesOneThing) {
  // The APPLICATIONS section for cases that only need the application's name.
  const char* app = "APPLICATION_NAME=Atelier\n";
  // Worked example from the alternating group: with RES_ORIGINE=800x600x16 and the display at
  // 800x600x16, the run switches to 1024x768x16 and starts Atelier. At 1024x768x16 with the same
  // record, the run puts back 800x600x16 and starts nothing. In each wizard case the wizard
  // records the mode it shows before the script stops the run, so RES_ORIGINE equals the display
  // mode.
  const Case cases[] = {
      // Large display.
      {"large, nothing recorded: record and start", 1280, 1024, 32, "APPLICATION_NAME=Atelier\n",
       nullptr, End::kEnded, "1280x1024x32", "1280x1024x32", true},
      {"large, recorded: forget", 1280, 1024, 32,
       "RES_ORIGINE=800x600x16\nAPPLICATION_NAME=Atelier\n", nullptr, End::kEnded, "1280x1024x32",
       "", false},
      {"1152x864 is large", 1152, 864, 32, app, nullptr, End::kEnded, "1152x864x32", "1152x864x32",
       true},
      {"1280x800 is large", 1280, 800, 32, app, nullptr, End::kEnded, "1280x800x32", "1280x800x32",
       true},
      // Small display, nothing recorded.
      {"1024x768: accepted as it is", 1024, 768, 16, app, nullptr, End::kReturned, "1024x768x16",
       "(absent)", true},
      {"1280x768 with PasAff: accepted", 1280, 768, 32, app, "OK", End::kReturned, "1280x768x32",
       "(absent)", true},
      {"1024x1024 with PasAff: accepted", 1024, 1024, 32, app, "OK", End::kReturned, "1024x1024x32",
       "(absent)", true},
      {"1280x768 without PasAff: wizard", 1280, 768, 32, app, nullptr, End::kWizard, "1280x768x32",
       "1280x768x32", false},
      {"PasAff \"ok\" is not OK: wizard", 1280, 768, 32, app, "ok", End::kWizard, "1280x768x32",
       "1280x768x32", false},
      {"800x600 with PasAff: still the wizard", 800, 600, 32, app, "OK", End::kWizard, "800x600x32",
       "800x600x32", false},
      {"1024x600 is too small: wizard", 1024, 600, 32, app, "OK", End::kWizard, "1024x600x32",
       "1024x600x32", false},
      {"800x600 with automatic change: switch and start", 800, 600, 16,
       "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\n", nullptr, End::kReturned, "1024x768x16",
       "(absent)", true},
      {"no link file at all: the wizard", 800, 600, 16, "", nullptr, End::kWizard, "800x600x16",
       "800x600x16", false},
      // Small display, something recorded, no automatic change: put it back.
      {"put the recorded mode back", 800, 600, 32,
       "APPLICATION_NAME=Atelier\nAutoChangeRes=\nRES_ORIGINE=1280x1024x32\n", nullptr,
       End::kReturned, "1280x1024x32", "", false},
      {"\"ok\" is not OK: put back", 1024, 768, 16,
       "APPLICATION_NAME=Atelier\nAutoChangeRes=ok\nRES_ORIGINE=800x600x16\n", nullptr,
       End::kReturned, "800x600x16", "", false},
      {"blanks around the numbers are read", 1024, 768, 16,
       "APPLICATION_NAME=Atelier\nRES_ORIGINE=\" 800 x600x 16 \"\n", nullptr, End::kReturned,
       "800x600x16", "", false},
      // Automatic change on: the display alternates.
      {"at the recorded mode: switch to 1024x768 and start", 800, 600, 16,
       "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=800x600x16\n", nullptr,
       End::kReturned, "1024x768x16", "800x600x16", true},
      {"at 1024x768: back to the recorded mode", 1024, 768, 16,
       "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=800x600x16\n", nullptr,
       End::kReturned, "800x600x16", "800x600x16", false},
      {"recorded 1024x768 at 1024x768: nothing changes", 1024, 768, 32,
       "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=1024x768x32\n", nullptr,
       End::kReturned, "1024x768x32", "1024x768x32", false},
  };
  // Each case gets a new machine, so a record written by one case cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(c.width, c.height, c.bits, c.keys);
    // A null pas_aff leaves the registry without a PasAff value. "ok" is set as given and is not
    // taken for "OK".
    if (c.pas_aff != nullptr) machine->registry.SetText("PasAff", c.pas_aff);
    const Outcome run = RunMain();
    EXPECT_EQ(run.end, c.end) << run.error;
    EXPECT_EQ(machine->display.Mode(), c.mode_after);
    EXPECT_EQ(Key("RES_ORIGINE"), c.res_origine_after);
    EXPECT_EQ(Started(), c.started ? kAtelier : kNothing);
    // None of these runs shows a box. The changed-mode warning is only reached when the recorded
    // mode differs and automatic change is on.
    EXPECT_TRUE(machine->message_box.shown.empty());
    // Every registry key the run opened must have been closed again, on every path including the
    // wizard's.
    EXPECT_EQ(machine->registry.OpenKeys(), 0u);
  }
}

// 1024x768 is the smallest mode accepted without asking, so the run reads no registry value,
// creates no window and requests no display change.
TEST_F(StartupTest, ExactlyAtTheLimitNeitherTheRegistryNorTheWizardIsAsked) {
  SetUpMachine(1024, 768, 32, "APPLICATION_NAME=Atelier\n");
  EXPECT_EQ(RunMain().end, End::kReturned);
  EXPECT_EQ(machine->registry.reads, 0);
  EXPECT_EQ(machine->toolkit.created, 0);
  EXPECT_TRUE(machine->display.requests.empty());
}

// The display is 800x600x32 but the record says 800x600x16. The depth alone differs, and that is
// enough to trigger the warning.
TEST_F(StartupTest, ChangedModeWarnsForgetsAndChecksAgain) {
  SetUpMachine(800, 600, 32,
               "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=800x600x16\n");
  // A stale registry value, so the test can show that the warning empties it.
  machine->registry.SetText("RES_LOGICIEL", "old");
  EXPECT_EQ(RunMain().end, End::kReturned);
  ASSERT_EQ(machine->message_box.shown.size(), 1u);
  EXPECT_EQ(machine->message_box.shown[0].title, "Attention modification !!");
  EXPECT_EQ(machine->message_box.shown[0].text,
            "Votre résolution a été modifié depuis le dernier lancement de votre logiciel, "
            "Veuillez sauvegarder vos nouveaux paramètres");
  // Style 0: a plain box with no error icon, unlike the kIconError box used for failures.
  EXPECT_EQ(machine->message_box.shown[0].style, 0u);
  // The three registry values are emptied to "" rather than removed.
  for (const char* name : {"RES_ORIGINE", "RES_LOGICIEL", "AUTOCHANGERES"}) {
    EXPECT_EQ(machine->registry.Text(name), std::optional<std::string>("")) << name;
  }
  EXPECT_EQ(Key("RES_ORIGINE"), "");
  // AutoChangeRes in the link file survives the warning. That is why the check that follows still
  // switches to 1024x768 and keeps the current depth of 32.
  EXPECT_EQ(Key("AutoChangeRes"), "OK");
  // The check that follows still sees the automatic change, at the current depth.
  EXPECT_EQ(machine->display.Mode(), "1024x768x32");
  EXPECT_EQ(Started(), kAtelier);
}

struct BadValue {
  const char* what;
  const char* keys;
  Error::Kind kind;
  // The value is checked before anything is written, so the link file keeps exactly the text it
  // had before the run.
  const char* res_origine_after;  // what the link file holds after the error
  const char* mode_after;
};

TEST_F(StartupTest, ValuesThatAreNoDisplayModeEndTheRunAtTheRightStep) {
  const BadValue cases[] = {
      {"one separator: fails before anything is written", "RES_ORIGINE=1024x768\n",
       Error::Kind::kInvalidArgument, "1024x768", "800x600x32"},
      {"no separator", "RES_ORIGINE=garbage\n", Error::Kind::kInvalidArgument, "garbage",
       "800x600x32"},
      {"height not a number", "RES_ORIGINE=800xtallx16\n", Error::Kind::kTypeMismatch,
       "800xtallx16", "800x600x32"},
      {"depth not a number", "RES_ORIGINE=800x600x\n", Error::Kind::kTypeMismatch, "800x600x",
       "800x600x32"},
      {"depth out of range", "RES_ORIGINE=800x600x99999\n", Error::Kind::kOverflow, "800x600x99999",
       "800x600x32"},
      // Every part is checked before the record is cleared: the value stays
      // for the user to correct.
      {"width not a number", "RES_ORIGINE=widex600x16\n", Error::Kind::kTypeMismatch, "widex600x16",
       "800x600x32"},
      {"width too large for the display record", "RES_ORIGINE=99999999999x600x16\n",
       Error::Kind::kOverflow, "99999999999x600x16", "800x600x32"},
      {"size too large for the change's notice", "RES_ORIGINE=800x70000x32\n",
       Error::Kind::kOverflow, "800x70000x32", "800x600x32"},
      {"automatic change, one separator: fails before the warning",
       "AutoChangeRes=OK\nRES_ORIGINE=1024x768\n", Error::Kind::kInvalidArgument, "1024x768",
       "800x600x32"},
  };
  // Every case runs at 800x600x32 with the bad value appended to a valid APPLICATIONS section.
  for (const BadValue& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(800, 600, 32, std::string("APPLICATION_NAME=Atelier\n") + c.keys);
    const Outcome run = RunMain();
    // Main itself throws and shows no box. Boxes only come from RunLauncher with its box flag set.
    ASSERT_EQ(run.end, End::kError);
    EXPECT_EQ(run.kind, c.kind);
    // The report names the key, the value and the link file.
    EXPECT_NE(run.error.find("RES_ORIGINE"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("/opt/app/liaison.ini"), std::string::npos) << run.error;
    EXPECT_EQ(Key("RES_ORIGINE"), c.res_origine_after);
    // The mode is never changed, because parsing fails before any switch is requested.
    EXPECT_EQ(machine->display.Mode(), c.mode_after);
    EXPECT_TRUE(machine->process.started.empty());
    EXPECT_TRUE(machine->message_box.shown.empty());
  }
}

// A run whose whole work is to forget the record says so when the link file
// cannot be written, instead of ending quietly at every start; a run with
// other work keeps going as before.
TEST_F(StartupTest, ALinkFileThatCannotBeWrittenIsReportedWhenForgettingIsTheWholeRun) {
  // reported tells whether the run must end with a kFile error. started tells whether the
  // application was still launched despite the failed write.
  struct WriteCase {
    const char* what;
    std::uint32_t width, height;
    const char* keys;
    bool reported;
    const char* mode_after;
    bool started;
  };
  // In the three reported cases, forgetting the record (after the mode is put back, in the third)
  // is all the run has left to do. In the other two the start follows anyway.
  const WriteCase cases[] = {
      {"large display, a record to forget", 1280, 1024, "RES_ORIGINE=800x600x32\n", true,
       "1280x1024x32", false},
      {"large display with automatic change, a record to forget", 1280, 1024,
       "AutoChangeRes=OK\nRES_ORIGINE=800x600x32\n", true, "1280x1024x32", false},
      {"small display, the recorded mode put back all the same", 1024, 768,
       "RES_ORIGINE=800x600x32\n", true, "800x600x32", false},
      {"large display, nothing recorded: the record is lost, the start goes on", 1280, 1024, "",
       false, "1280x1024x32", true},
      {"automatic change: the switch and the start go on", 800, 600,
       "AutoChangeRes=OK\nRES_ORIGINE=800x600x32\n", false, "1024x768x32", true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(c.width, c.height, 32, std::string("APPLICATION_NAME=Atelier\n") + c.keys);
    // The link file's text before the run. With writes refused it must come out unchanged.
    const std::string before = machine->LinkFile();
    // Set after SetUpMachine wrote the link file, so only the launcher's own writes are refused.
    machine->profile.refuse_writes = true;
    const Outcome run = RunMain();
    if (c.reported) {
      ASSERT_EQ(run.end, End::kError);
      EXPECT_EQ(run.kind, Error::Kind::kFile);
      EXPECT_NE(run.error.find("/opt/app/liaison.ini"), std::string::npos) << run.error;
      EXPECT_NE(run.error.find("RES_ORIGINE"), std::string::npos) << run.error;
    } else {
      // Unreported cases may end as kReturned or kEnded, but never as an error.
      EXPECT_NE(run.end, End::kError) << run.error;
    }
    EXPECT_EQ(machine->LinkFile(), before);
    EXPECT_EQ(machine->display.Mode(), c.mode_after);
    EXPECT_EQ(!machine->process.started.empty(), c.started);
  }
}

// At 1024x768x32 with automatic change, the run would switch back to the recorded mode. The bad
// record is reported before any request reaches the display.
TEST_F(StartupTest, AutomaticChangeBackToABadRecordReportsItBeforeSwitching) {
  SetUpMachine(1024, 768, 32,
               "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=800x70000x32\n");
  const Outcome run = RunMain();
  ASSERT_EQ(run.end, End::kError);
  EXPECT_EQ(run.kind, Error::Kind::kOverflow);
  // The report quotes the key with its value and names the link file, all in one phrase.
  EXPECT_NE(run.error.find("RES_ORIGINE=\"800x70000x32\" in /opt/app/liaison.ini"),
            std::string::npos)
      << run.error;
  EXPECT_EQ(Key("RES_ORIGINE"), "800x70000x32");
  EXPECT_EQ(machine->display.Mode(), "1024x768x32");
  // No change was even attempted, not merely one that failed.
  EXPECT_TRUE(machine->display.requests.empty());
  EXPECT_TRUE(machine->process.started.empty());
}

// The recorded width "wide" is never reported: the run shows the single warning box, clears the
// record and goes on to the check's switch and the start.
TEST_F(StartupTest, WidthThatIsNoNumberGoesUnnoticedWhenTheModeChanged) {
  SetUpMachine(800, 600, 32,
               "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=widex600x16\n");
  EXPECT_EQ(RunMain().end, End::kReturned);
  EXPECT_EQ(machine->message_box.shown.size(), 1u);
  EXPECT_EQ(Started(), kAtelier);
}

TEST_F(StartupTest, ProgramThatCannotStartEndsTheRunAfterTheRecord) {
  // An empty APPLICATION_NAME makes the launch path just the folder "/opt/app/", which the fake
  // process layer fails with the given reason.
  SetUpMachine(1280, 1024, 32, "APPLICATION_NAME=\n");
  machine->process.failure = "No such file or directory";
  const Outcome run = RunMain();
  ASSERT_EQ(run.end, End::kError);
  EXPECT_EQ(run.kind, Error::Kind::kCannotStart);
  // The report quotes the path that was tried, the system's reason and the key the name came from.
  EXPECT_NE(run.error.find("\"/opt/app/\""), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("No such file or directory"), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("APPLICATION_NAME"), std::string::npos) << run.error;
  // The record for the large display is written before the launch fails and stays afterwards.
  EXPECT_EQ(Key("RES_ORIGINE"), "1280x1024x32");
}

// A link file that is there but cannot be read reads as empty; the report
// that ends the run names the link file and why, not the application.
TEST_F(StartupTest, UnreadableLinkFileIsWhatTheReportNames) {
  // One display above the limit and one exactly at it. Both reach the launch with no name, because
  // the unreadable file reads as empty.
  for (const auto& [width, height] : {std::pair{1280u, 1024u}, std::pair{1024u, 768u}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    SetUpMachine(width, height, 32, "APPLICATION_NAME=Atelier\n");
    machine->toolkit.script.clear();  // 1024x768 passes the check without a wizard
    // The link file exists but reading it fails with this reason, keyed by its path.
    machine->profile.unreadable[machine->LinkPath()] = "it is a folder, not a file";
    machine->process.failure = "Is a directory";
    std::vector<std::string> lines;
    // RunLauncher returns 1 for a failed run. With the box flag false the only report is the line
    // handed to the callback.
    EXPECT_EQ(RunLauncher(
                  machine->platform, [&lines](std::string_view line) { lines.emplace_back(line); },
                  false),
              1);
    // The whole report is one line prefixed "liaison: ". It names the file and the read error
    // rather than the launch failure set just above.
    EXPECT_EQ(lines, std::vector<std::string>{
                         "liaison: Cannot read the link file /opt/app/liaison.ini: it is a folder, "
                         "not a file. The name of the application to start (APPLICATION_NAME) "
                         "comes from that file, so nothing was started."});
    EXPECT_EQ(Started(), kNothing);
  }
  // A missing link file is no fault of its own: the application is named.
  SetUpMachine(1280, 1024, 32, "");
  machine->process.failure = "Is a directory";
  const Outcome run = RunMain();
  EXPECT_EQ(run.kind, Error::Kind::kCannotStart);
  EXPECT_NE(run.error.find("Cannot start the application \"/opt/app/\""), std::string::npos)
      << run.error;
}

TEST_F(StartupTest, ApplicationNameIsReadAgainRightBeforeTheLaunch) {
  SetUpMachine(1280, 1024, 32, "APPLICATION_NAME=Atelier\n");
  // Suffix, folder and separator give a Windows-style launch path.
  machine->platform.suffix = ".exe";
  machine->program.folder = "C:\\Program Files\\Atelier";
  machine->platform.separator = '\\';
  // The section and key are written in lower case, with spaces around "=" and a quoted value
  // containing a space. The started path below shows that they were still found and that the
  // quotes were removed.
  machine->files.texts["C:\\Program Files\\Atelier\\liaison.ini"] =
      "[applications]\napplication_name = \"Mon Atelier\"\n";
  // A 1280x1024 display is large, so after the record and the start the program ends as kEnded.
  EXPECT_EQ(RunMain().end, End::kEnded);
  EXPECT_EQ(Started(), std::vector<std::string>{"C:\\Program Files\\Atelier\\Mon Atelier.exe"});
}

TEST_F(StartupTest, ErrorIsReportedOnStandardErrorAndInABox) {
  std::vector<std::string> lines;
  // One callback collects the report lines of all three runs, and lines is cleared between them.
  const ReportLine report = [&lines](std::string_view line) { lines.emplace_back(line); };

  // "1024x768" has one separator, so the run fails while reading the record.
  SetUpMachine(800, 600, 32, "APPLICATION_NAME=Atelier\nRES_ORIGINE=1024x768\n");
  EXPECT_EQ(RunLauncher(machine->platform, report, true), 1);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 only matches at the start, so this checks the "liaison: " prefix.
  EXPECT_EQ(lines[0].rfind("liaison: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("RES_ORIGINE=\"1024x768\""), std::string::npos) << lines[0];
  ASSERT_EQ(machine->message_box.shown.size(), 1u);
  // The failure box carries the error icon, unlike the style-0 warning.
  EXPECT_EQ(machine->message_box.shown[0].style, IMessageBox::kIconError);
  EXPECT_NE(machine->message_box.shown[0].text.find("/opt/app/liaison.ini"), std::string::npos);

  lines.clear();
  SetUpMachine(800, 600, 32, "APPLICATION_NAME=Atelier\nRES_ORIGINE=1024x768\n");
  // The same failure with the box flag false still reports the line but shows no box.
  EXPECT_EQ(RunLauncher(machine->platform, report, false), 1);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(machine->message_box.shown.empty());

  lines.clear();
  SetUpMachine(1024, 768, 32, "APPLICATION_NAME=Atelier\n");
  // A run that succeeds at 1024x768 returns 0 and reports nothing.
  EXPECT_EQ(RunLauncher(machine->platform, report, true), 0);
  EXPECT_TRUE(lines.empty());
}

// A display whose changes all fail with a status of their own, and that
// gives a reason for it; its queries are the in-memory display's.
class FailingDisplay final : public IDisplay {
 public:
  // Queries go to the in-memory display, so the current mode stays what the machine was set up
  // with.
  explicit FailingDisplay(memory::Display& inner) : inner_(inner) {}
  bool QueryCurrent(DISPLAY_MODE& mode) override { return inner_.QueryCurrent(mode); }
  // Each request is logged on the inner display so request counts still work, but the mode is
  // never changed. The run sees the returned status as a failed change.
  std::int32_t Change(const DISPLAY_MODE& mode, std::uint32_t) override {
    inner_.requests.push_back(mode);
    return kChangeFailed;
  }
  void Broadcast(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
  // The run adds this reason, in parentheses, to its report after the status.
  std::string FailureReason() const override { return "the X server closed the connection"; }

 private:
  memory::Display& inner_;
};

// kRefuses makes the in-memory display refuse the size. kFails swaps in FailingDisplay.
// kKeepsTheOldMode makes a change report success while the mode stays.
enum class Fault { kRefuses, kFails, kKeepsTheOldMode };

// A switch that the run depends on and that does not take is a failure:
// nothing that needs the new mode happens, and a record that the switch was
// to settle stays for the next start.
TEST_F(StartupTest, ASwitchThatDoesNotTakeEndsTheRunWithAReport) {
  // res_origine_after is the record left behind. report is a fragment that must appear somewhere
  // in the error text.
  struct SwitchCase {
    const char* what;
    std::uint32_t width, height;
    std::int16_t bits;
    const char* keys;
    Fault fault;
    const char* res_origine_after;
    const char* report;  // a part of the report
  };
  // At 800x600x16 this switches to 1024x768x16. At 1024x768x16 it switches back to 800x600x16.
  constexpr const char* kAlternating = "AutoChangeRes=OK\nRES_ORIGINE=800x600x16\n";
  // At 800x600x32 the run puts back 1280x1024x32.
  constexpr const char* kPutBack = "RES_ORIGINE=1280x1024x32\n";
  const SwitchCase cases[] = {
      {"automatic switch refused", 800, 600, 16, kAlternating, Fault::kRefuses, "800x600x16",
       "Cannot switch the display to 1024x768x16: the display does not offer that mode. The "
       "application was not started."},
      {"automatic switch failed", 800, 600, 16, kAlternating, Fault::kFails, "800x600x16",
       "Cannot switch the display to 1024x768x16: the change failed with status -1 (the X server "
       "closed the connection). The application was not started."},
      {"automatic switch said to succeed, old mode still in force", 800, 600, 16, kAlternating,
       Fault::kKeepsTheOldMode, "800x600x16",
       "Cannot switch the display to 1024x768x16: the display shows 800x600x16 after the change. "
       "The application was not started."},
      {"the check's automatic switch refused", 800, 600, 16, "AutoChangeRes=OK\n", Fault::kRefuses,
       "(absent)", "1024x768x16: the display does not offer that mode. The application was not"},
      {"the check's automatic switch failed", 800, 600, 16, "AutoChangeRes=OK\n", Fault::kFails,
       "(absent)", "with status -1 (the X server closed the connection). The application was not"},
      {"the check's automatic switch did not take", 800, 600, 16, "AutoChangeRes=OK\n",
       Fault::kKeepsTheOldMode, "(absent)", "the display shows 800x600x16 after the change"},
      {"recorded mode refused: the record stays", 800, 600, 32, kPutBack, Fault::kRefuses,
       "1280x1024x32",
       "Cannot switch the display to 1280x1024x32: the display does not offer that mode. "
       "RES_ORIGINE in /opt/app/liaison.ini still holds that mode, so the next start tries "
       "again."},
      {"recorded mode failed: the record stays", 800, 600, 32, kPutBack, Fault::kFails,
       "1280x1024x32", "(the X server closed the connection). RES_ORIGINE in"},
      {"recorded mode did not take: the record stays", 800, 600, 32, kPutBack,
       Fault::kKeepsTheOldMode, "1280x1024x32",
       "the display shows 800x600x32 after the change. RES_ORIGINE in /opt/app/liaison.ini still "
       "holds"},
      {"automatic change back to the recorded mode refused", 1024, 768, 16, kAlternating,
       Fault::kRefuses, "800x600x16",
       "Cannot switch the display to 800x600x16: the display does not offer that mode. "
       "RES_ORIGINE"},
      {"automatic change back to the recorded mode did not take", 1024, 768, 16, kAlternating,
       Fault::kKeepsTheOldMode, "800x600x16", "the display shows 1024x768x16 after the change"},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpMachine(c.width, c.height, c.bits, std::string("APPLICATION_NAME=Atelier\n") + c.keys);
    const std::string mode_before = machine->display.Mode();
    FailingDisplay failing(machine->display);
    memory::Machine& m = *machine;
    // The machine's own parts with the failing display in place of its display, '/' as separator
    // and no suffix.
    const Platform platform{m.profile,     m.files,   m.registry, failing, m.process,
                            m.message_box, m.program, m.toolkit,  '/',     ""};
    if (c.fault == Fault::kRefuses) {
      // Covers every target any case asks for, so whichever switch a case makes is refused.
      m.display.refused_sizes = {{1024, 768}, {800, 600}, {1280, 1024}};
    } else if (c.fault == Fault::kKeepsTheOldMode) {
      m.display.ignore_changes = true;
    }
    // Only kFails needs the swapped display. The other faults are set on the machine's own
    // display.
    const Outcome run = RunMain(c.fault == Fault::kFails ? platform : m.platform);
    ASSERT_EQ(run.end, End::kError);
    EXPECT_EQ(run.kind, Error::Kind::kModeChange);
    EXPECT_NE(run.error.find(c.report), std::string::npos) << run.error;
    // Exactly one change is attempted, with no retry after the failure.
    EXPECT_EQ(m.display.requests.size(), 1u);
    EXPECT_EQ(m.display.Mode(), mode_before);
    // A record that the switch was meant to settle stays. The check-only cases had none, so it
    // stays absent.
    EXPECT_EQ(Key("RES_ORIGINE"), c.res_origine_after);
    EXPECT_EQ(Started(), kNothing);
  }
}

TEST_F(StartupTest, AFailedAutomaticSwitchEndsWithStatusOneAndTheReport) {
  SetUpMachine(800, 600, 16, "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\n");
  machine->display.refused_sizes = {{1024, 768}};
  std::vector<std::string> lines;
  EXPECT_EQ(
      RunLauncher(
          machine->platform, [&lines](std::string_view line) { lines.emplace_back(line); }, true),
      1);
  // Main's error text, passed on unchanged to both the line and the box.
  const std::string report =
      "Cannot switch the display to 1024x768x16: the display does not offer that mode. The "
      "application was not started.";
  // The line carries the "liaison: " prefix; the box text below does not.
  EXPECT_EQ(lines, std::vector<std::string>{"liaison: " + report});
  ASSERT_EQ(machine->message_box.shown.size(), 1u);
  EXPECT_EQ(machine->message_box.shown[0].text, report);
  EXPECT_EQ(Started(), kNothing);
}

// The changed-mode warning clears the record before the check; a check whose
// automatic switch fails then ends the run without starting anything.
TEST_F(StartupTest, ChangedModeWhoseAutomaticSwitchFailsStartsNothing) {
  SetUpMachine(800, 600, 32,
               "APPLICATION_NAME=Atelier\nAutoChangeRes=OK\nRES_ORIGINE=800x600x16\n");
  // Changes report success but leave 800x600x32 in force, so the check's switch to 1024x768 does
  // not take.
  machine->display.ignore_changes = true;
  const Outcome run = RunMain();
  ASSERT_EQ(run.end, End::kError);
  EXPECT_EQ(run.kind, Error::Kind::kModeChange);
  // The warning is shown before the check runs.
  EXPECT_EQ(machine->message_box.shown.size(), 1u);
  // The record was cleared by the warning before the switch failed, so it stays empty.
  EXPECT_EQ(Key("RES_ORIGINE"), "");
  EXPECT_EQ(Started(), kNothing);
}

// The record that a run puts back is cleared only after its mode is back.
TEST_F(StartupTest, TheRecordIsClearedOnlyAfterItsModeIsBack) {
  SetUpMachine(800, 600, 32, "APPLICATION_NAME=Atelier\nRES_ORIGINE=1280x1024x32\n");
  // Stays -1 unless Change is called. Otherwise it holds the link file's write count at the moment
  // of the switch.
  int writes_at_switch = -1;
  struct WatchingDisplay final : IDisplay {
    memory::Machine& m;
    int& writes;
    WatchingDisplay(memory::Machine& machine, int& writes_seen) : m(machine), writes(writes_seen) {}
    bool QueryCurrent(DISPLAY_MODE& mode) override { return m.display.QueryCurrent(mode); }
    // Takes the write count first, then passes the change through to the in-memory display, so the
    // switch really happens.
    std::int32_t Change(const DISPLAY_MODE& mode, std::uint32_t flags) override {
      writes = m.profile.writes;
      return m.display.Change(mode, flags);
    }
    void Broadcast(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
  } watching(*machine, writes_at_switch);
  memory::Machine& m = *machine;
  const Platform platform{m.profile,     m.files,   m.registry, watching, m.process,
                          m.message_box, m.program, m.toolkit,  '/',      ""};
  // The count after SetUpMachine's own writes, so only the launcher's writes are compared.
  const int writes_before = m.profile.writes;
  EXPECT_EQ(RunMain(platform).end, End::kReturned);
  // No write had happened when the mode was switched.
  EXPECT_EQ(writes_at_switch, writes_before);
  // The record is cleared by a write that comes after the switch.
  EXPECT_GT(m.profile.writes, writes_before);
  EXPECT_EQ(Key("RES_ORIGINE"), "");
  EXPECT_EQ(m.display.Mode(), "1280x1024x32");
}

}  // namespace
}  // namespace liaison
