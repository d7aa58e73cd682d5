// Sets the display mode through Windows' own call, for the wine tests: a
// mode set from outside (xrandr) changes the X screen, but wine goes on
// placing windows for the screen it knew, so a message box may open beyond
// the screen's edge. Through this call wine knows the new mode at once.
//
//     setmode.exe WIDTH HEIGHT
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: setmode.exe WIDTH HEIGHT\n");
    return 2;
  }
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(std::atoi(argv[1]));
  mode.dmPelsHeight = static_cast<DWORD>(std::atoi(argv[2]));
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  const LONG result = ChangeDisplaySettingsA(&mode, 0);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    std::fprintf(stderr, "ChangeDisplaySettingsA(%sx%s): %ld\n", argv[1], argv[2], result);
    return 1;
  }
  return 0;
}
