// The Linux program: the launcher's logic over the display layer of the
// session (XRandR on X11, the compositor's own on a Wayland desktop), FLTK and
// POSIX.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "app/DisplayChoice.h"
#include "display/ReportingDisplay.h"
#include "platform/fltk/FltkMessageBox.h"
#include "platform/fltk/FltkToolkit.h"
#include "platform/posix/Catalogue.h"
#include "platform/posix/Files.h"
#include "platform/posix/Guardian.h"
#include "platform/posix/Process.h"
#include "platform/posix/Profile.h"
#include "platform/posix/Program.h"
#include "platform/posix/RegistryStore.h"
#include "startup/Guardian.h"
#include "startup/Launcher.h"

namespace {

// One line on the standard error, written at once (stderr is unbuffered).
void PrintLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Why the display layer failed, in the form of every report of the program.
void ReportDisplayFailure(std::string_view reason) {
  PrintLine("liaison: " + std::string(reason));
}

// The system profile lives beside the registry store.
std::string SystemProfilePath(const std::string& store) {
  const auto slash = store.rfind('/');
  return (slash == std::string::npos ? std::string() : store.substr(0, slash + 1)) + "win.ini";
}

// The guardian of the wizard's countdown: waits until the program lets go,
// then puts the saved mode back unless the program settled it.
int RunGuardian(const char* saved) {
  std::string received;
  std::string problem;
  if (!liaison::WaitForTheProgram(received, problem)) {
    PrintLine("liaison: " + problem);
    return 2;
  }
  if (!liaison::MustPutBack(received)) return 0;
  const auto chosen = liaison::ChooseDisplay(problem, &ReportDisplayFailure);
  if (!chosen) {
    ReportDisplayFailure(problem);
    return 1;
  }
  liaison::ReportingDisplay display(*chosen, &ReportDisplayFailure);
  problem = liaison::AfterWatch(received, saved, display);
  if (problem.empty()) return 0;
  PrintLine("liaison: " + problem);
  return 1;
}

// The reports follow the user's language, from the catalogues found beside
// the program or under its prefix; without them they stay in English.
void FollowUserLanguage() {
  try {
    liaison::UseUserLanguage(liaison::CatalogueFolders(liaison::PosixProgram().Folder()));
  } catch (const std::exception&) {
    // The program's own folder is unknown: the reports stay in English, and
    // the start-up reports that folder itself.
  }
}

}  // namespace

int main(int argc, char** argv) {
  FollowUserLanguage();
  // The program started again by itself as its countdown's guardian.
  if (argc == 3 && std::string_view(argv[1]) == liaison::kGuardianArgument) {
    return RunGuardian(argv[2]);
  }
  std::string problem;
  const auto chosen = liaison::ChooseDisplay(problem, &ReportDisplayFailure);
  if (!chosen) {
    ReportDisplayFailure(problem);
    return 1;
  }
  liaison::ReportingDisplay display(*chosen, &ReportDisplayFailure);
  const std::string store = liaison::DefaultRegistryPath();
  liaison::PosixProfile profile(SystemProfilePath(store));
  liaison::PosixFiles files;
  liaison::RegeditStore registry(store);
  liaison::PosixProcess process;
  liaison::FltkMessageBox message_box;
  liaison::PosixProgram program;
  liaison::FltkToolkit toolkit;
  const liaison::Platform platform{profile,     files,   registry, display, process,
                                   message_box, program, toolkit,  '/',     ""};
  liaison::PosixGuardian guardian;
  return liaison::RunLauncher(platform, PrintLine, true, &guardian);
}
