// The guardian of the wizard's countdown on a POSIX system: the program's
// own file started again, in a session of its own, that waits on one end of
// a socket pair while the program holds the other. When the program's end
// closes without the settling word (the program killed, crashed, or ended
// by an error), the guardian opens its own connection to the display and
// puts the saved mode back.
//
// While the watch lasts, SIGTERM, SIGINT and SIGHUP are requests to end that
// the wizard takes at its next tick (within a tenth of a second): it puts
// the saved mode back and ends the run with status 1. A second request, or
// one that nobody took within a few seconds, ends the program at once with
// status 1, and the guardian puts the mode back.
#pragma once

#include <csignal>
#include <string>

#include "startup/Guardian.h"

namespace liaison {

// The argument that starts the program as a guardian; followed by the saved
// mode. Only the program itself passes it, with the socket on standard
// input.
inline constexpr const char* kGuardianArgument = "--liaison-countdown-guardian";

class PosixGuardian final : public IGuardian {
 public:
  PosixGuardian() = default;
  PosixGuardian(const PosixGuardian&) = delete;
  PosixGuardian& operator=(const PosixGuardian&) = delete;
  // Leaves an unsettled watch as it is: the socket closes with the process.
  ~PosixGuardian() override = default;

  void Watch(const std::string& saved) override;
  void Settle() override;
  std::string EndRequested() override;

 private:
  void Catch();
  void Release();

  int channel_ = -1;
  bool catching_ = false;
  bool taken_ = false;
  struct sigaction previous_[3] = {};
};

// The guardian's wait: checks that standard input is the program's socket,
// closes every other descriptor it inherited, and reads until the program's
// end closes. Returns false with the reason in `problem` when standard input
// is no such socket; otherwise `received` holds what came through.
bool WaitForTheProgram(std::string& received, std::string& problem);

}  // namespace liaison
