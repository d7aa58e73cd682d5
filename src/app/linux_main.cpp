// The Linux program: the launcher's logic over the display layer of the
// session (XRandR on X11, the compositor's own on a Wayland desktop), FLTK and
// POSIX.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/DisplayChoice.h"
#include "display/ReportingDisplay.h"
#include "platform/fltk/FltkMessageBox.h"
#include "platform/fltk/FltkToolkit.h"
#include "platform/posix/Files.h"
#include "platform/posix/Process.h"
#include "platform/posix/Profile.h"
#include "platform/posix/Program.h"
#include "platform/posix/RegistryStore.h"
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

}  // namespace

int main() {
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
  return liaison::RunLauncher(platform, PrintLine, true);
}
