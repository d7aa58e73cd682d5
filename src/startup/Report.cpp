#include <exception>

#include "platform/Error.h"
#include "platform/Messages.h"
#include "startup/Launcher.h"

namespace liaison {

int RunLauncher(const Platform& platform, const ReportLine& report, bool show_box,
                IGuardian* guardian) {
  std::string problem;
  NoGuardian none;
  try {
    Launcher launcher(platform, guardian != nullptr ? *guardian : none);
    launcher.Main();
    return 0;
  } catch (const Error& error) {
    problem = error.what();
    // The user asked the program to end: no box waits for an answer.
    if (error.kind() == Error::Kind::kEndRequested) show_box = false;
  } catch (const std::exception& error) {
    problem = Tr("Unexpected failure: {1}", {error.what()});
  }
  report("liaison: " + problem);
  if (show_box) {
    try {
      platform.message_box.Show(problem, "Liaison", IMessageBox::kIconError);
    } catch (const std::exception&) {
      // The report on standard error stands.
    }
  }
  return 1;
}

}  // namespace liaison
