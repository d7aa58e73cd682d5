// Drives the GNOME display layer from the command line, for the tests that
// run it against a real mutter:
//   liaison_mutter_probe query            prints "CONNECTOR WxHxBITS@HZ"
//   liaison_mutter_probe change W H [BITS] ChangeRes, as the launcher calls it;
//                                         prints "status N"
//   liaison_mutter_probe set W H HZ        a change that asks for a refresh rate;
//                                         prints "status N"
// Exit status: 0 when the layer answered (whatever the change's status), 1
// when a query failed, 2 when the service is there but unusable, 3 when the
// session has no GNOME display service, 4 for a bad command line. Reasons go
// to the standard error.
#include <cstdlib>
#include <iostream>
#include <string>

#include "display/ChangeRes.h"
#include "platform/mutter/MutterDisplay.h"

namespace {

int Usage() {
  std::cerr << "usage: liaison_mutter_probe query | change W H [BITS] | set W H HZ\n";
  return 4;
}

bool Number(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0';
}

void Reason(liaison::IDisplay& display) {
  const std::string reason = display.FailureReason();
  if (!reason.empty()) std::cerr << "reason: " << reason << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  long numbers[3] = {0, 0, 32};
  const int count = argc - 2;
  if (command == "query"
          ? count != 0
          : (command == "change" ? count < 2 || count > 3 : command != "set" || count != 3)) {
    return Usage();
  }
  for (int i = 0; i < count; ++i) {
    if (!Number(argv[2 + i], numbers[i])) return Usage();
  }

  std::string error;
  const auto display = liaison::OpenMutterDisplay(error);
  if (!display) {
    if (error.empty()) {
      std::cerr << "no GNOME display service on the session bus\n";
      return 3;
    }
    std::cerr << "cannot use GNOME's display service: " << error << "\n";
    return 2;
  }

  if (command == "query") {
    liaison::DISPLAY_MODE mode{};
    if (!display->QueryCurrent(mode)) {
      Reason(*display);
      return 1;
    }
    std::cout << mode.dmDeviceName << " " << mode.dmPelsWidth << "x" << mode.dmPelsHeight << "x"
              << mode.dmBitsPerPel << "@" << mode.dmDisplayFrequency << "\n";
    return 0;
  }

  std::int32_t status = 0;
  if (command == "change") {
    status =
        liaison::ChangeRes(*display, static_cast<float>(numbers[0]), static_cast<float>(numbers[1]),
                           static_cast<std::int16_t>(numbers[2]));
  } else {
    liaison::DISPLAY_MODE mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = liaison::DM_PELSWIDTH | liaison::DM_PELSHEIGHT | liaison::DM_DISPLAYFREQUENCY;
    mode.dmPelsWidth = static_cast<std::uint32_t>(numbers[0]);
    mode.dmPelsHeight = static_cast<std::uint32_t>(numbers[1]);
    mode.dmDisplayFrequency = static_cast<std::uint32_t>(numbers[2]);
    status = display->Change(mode, liaison::IDisplay::kUpdateRegistry);
  }
  Reason(*display);
  std::cout << "status " << status << "\n";
  return 0;
}
