// The start-up of the launcher: what a run does, the resolution check that
// may open the wizard, the restore at exit and the launch of the companion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "startup/Guardian.h"

namespace liaison {

// The values shared by the whole run. Start-up and the resolution check set
// them; the wizard only reads them.
struct RunState {
  std::string ResAtStart;  // the resolution string found at start
  std::string AppName;     // APPLICATION_NAME of the link file
  std::int16_t SavedWidth = 0;
  std::int16_t SavedHeight = 0;
  std::int16_t SavedBitsPerPel = 0;
  bool ResTooSmall = false;  // the mode at the check is below 1024x768
};

class Launcher {
 public:
  explicit Launcher(const Platform& platform) : platform_(platform), guardian_(no_guardian_) {}
  // With a guardian that watches over the wizard's unconfirmed switches.
  Launcher(const Platform& platform, IGuardian& guardian)
      : platform_(platform), guardian_(guardian) {}

  // The whole start-up sequence. Returns when the run is over with no window
  // open; the other ends of the program do not return.
  void Main();
  // Saves the mode in force, then accepts it, switches to 1024x768 by itself
  // or opens the wizard, as the settings ask.
  void CheckRes();
  // Puts the saved mode back.
  void RestoreRes();
  // The host window's unload: puts the saved mode back and ends the program.
  [[noreturn]] void Form1_Unload();

  const RunState& state() const { return state_; }
  const Platform& platform() const { return platform_; }
  IGuardian& guardian() const { return guardian_; }

 private:
  void Launch();

  const Platform& platform_;
  NoGuardian no_guardian_;
  IGuardian& guardian_;
  RunState state_;
};

// Takes one line of an error report, without its line ending.
using ReportLine = std::function<void(std::string_view line)>;

// Runs the launcher and reports an error that ends it: to `report` always
// (standard error, in the programs), and in a message box when `show_box` is
// set; a run that a signal ended is reported on `report` alone. `guardian`,
// when given, watches over the wizard's unconfirmed switches. Returns the
// exit status.
int RunLauncher(const Platform& platform, const ReportLine& report, bool show_box,
                IGuardian* guardian = nullptr);

}  // namespace liaison
