// The guardian of the wizard's countdown on Windows: the program's own file
// started again, holding the read end of an anonymous pipe whose write end
// only the program has. When the pipe breaks without the settling word (the
// program ended from the task manager, crashed, or ended by an error), the
// guardian puts the saved mode back through the display settings of its
// own. This header names no system type.
#pragma once

#include <string>
#include <string_view>

#include "startup/Guardian.h"

namespace liaison::win32 {

// The first argument that starts the program as a guardian; the saved mode
// and the pipe's handle follow. Only the program itself passes it.
inline constexpr std::string_view kGuardianArgument = "--liaison-countdown-guardian";

class Guardian final : public IGuardian {
 public:
  Guardian() = default;
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;
  // Leaves an unsettled watch as it is: the pipe breaks with the process.
  ~Guardian() override = default;

  void Watch(const std::string& saved) override;
  void Settle() override;
  // A Windows program gets no signal that asks it to end: a close request
  // reaches the wizard's window as such.
  std::string EndRequested() override { return {}; }

 private:
  void* channel_ = nullptr;  // the pipe's write end
};

// The guardian's own run, when `arguments` (the command line after the
// program's name) start with kGuardianArgument: waits until the program lets
// go, puts the saved mode back unless the program settled it, reports a
// failure to `report`, and returns true with the exit status in `status`.
// Returns false for any other command line.
bool RunAsGuardian(const char* arguments, int& status, void (*report)(std::string_view line));

}  // namespace liaison::win32
