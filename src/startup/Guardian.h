// The watch over a switch that the user has not confirmed yet. Before the
// wizard's countdown switches the display, a guardian is set up outside the
// program; if the program ends before it settles the mode (killed, crashed,
// or asked to end by a signal), the guardian puts the saved mode back. The
// program and its guardian share one channel: the program writes
// kSettledWord into it once the mode is settled (confirmed, or put back by
// the program itself); a channel that closes without that word means that
// the program is gone with the new mode still in force.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace liaison {

inline constexpr std::string_view kSettledWord = "confirmed";

class IGuardian {
 public:
  virtual ~IGuardian() = default;
  // Starts the watch right before a switch away from `saved`, a resolution
  // string such as 800x600x16. A watch that cannot be set up leaves the
  // countdown as it is, without one.
  virtual void Watch(const std::string& saved) = 0;
  // The program stands by the mode in force: the watch ends.
  virtual void Settle() = 0;
  // The name of a signal that asked the program to end during the watch
  // (such as "SIGTERM"), or an empty text. The request is handed out once:
  // the caller ends the program. A request that nobody took when the watch
  // ends still ends the program.
  virtual std::string EndRequested() = 0;
};

// For a program without a guardian.
class NoGuardian final : public IGuardian {
 public:
  void Watch(const std::string&) override {}
  void Settle() override {}
  std::string EndRequested() override { return {}; }
};

// The guardian's work once the channel has closed, having carried
// `received`: nothing when the program settled the mode, otherwise the
// switch back to `saved` on `display`. Returns an empty text, or what went
// wrong, for the guardian's report.
std::string AfterWatch(std::string_view received, std::string_view saved, IDisplay& display);

// Whether the guardian has anything to do after a channel that carried
// `received`.
bool MustPutBack(std::string_view received);

}  // namespace liaison
