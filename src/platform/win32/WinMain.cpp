// The Windows program: the Win32 services put together, and the launcher run
// over them.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/win32/Guardian.h"
#include "platform/win32/Language.h"
#include "platform/win32/Win32Platform.h"
#include "startup/Launcher.h"

#include "platform/win32/Win32Api.h"

namespace {

// Standard error through the C runtime of Windows (msvcrt): no C++ streams,
// whose code would be most of the program.
void ReportOnStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

// What ends the program on an exception that nothing caught. The runtime's
// own handler writes the exception's type, for which it brings a demangler
// of C++ names: a ninth of the program, for a line on a standard error that
// a Windows program shows nobody. Every report of the program is caught and
// shown before this could happen.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::fputs("liaison: ended by an unexpected error\n", stderr);
  std::abort();
}
}  // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  liaison::win32::UseUserLanguage();
  // The program started again by itself as its countdown's guardian.
  if (int status = 0; liaison::win32::RunAsGuardian(arguments, status, ReportOnStandardError)) {
    return status;
  }
  liaison::win32::Profile profile;
  liaison::win32::Files files;
  liaison::win32::Registry registry;
  liaison::win32::Display display;
  liaison::win32::Process process;
  liaison::win32::MessageBoxes message_box;
  liaison::win32::Program program;
  liaison::win32::Toolkit toolkit;
  const liaison::Platform platform{profile,     files,   registry, display, process,
                                   message_box, program, toolkit,  '\\',    ".exe"};
  liaison::win32::Guardian guardian;
  return liaison::RunLauncher(platform, ReportOnStandardError, true, &guardian);
}
