// A whole run of the launcher over the in-memory platform: any link file, a
// display mode, PasAff, and a user who clicks, lets the countdown tick and
// asks to close the wizard at random.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Properties.h"
#include "platform/ini/ProfileText.h"
#include "platform/memory/Memory.h"
#include "startup/Launcher.h"

namespace {

using liaison::fuzz::Check;
namespace memory = liaison::memory;
namespace profile_text = liaison::profile_text;

// Thrown when the user's steps run out while the wizard is still open: the
// run is over for this input.
struct UserLeft {};

constexpr std::uint32_t kBuffer = 1 << 16;

// The section names of a text, in its order (the lines that start with "[").
std::vector<std::string> Sections(std::string_view text) {
  std::vector<std::string> names{""};  // the lines before the first section
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
      names.emplace_back(line.substr(open + 1, close - open - 1));
    pos = end + 1;
  }
  return names;
}

// Every key of every section with the value it reads as.
std::vector<std::string> Readings(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::vector<char> buffer(kBuffer);
  for (const std::string& section : Sections(*text)) {
    const std::uint32_t n =
        profile_text::Read(*text, section, std::nullopt, "", buffer.data(), kBuffer);
    const std::string keys(buffer.data(), n);
    for (std::size_t pos = 0; pos < keys.size();) {
      std::size_t end = keys.find('\0', pos);
      if (end == std::string::npos) end = keys.size();
      const std::string key = keys.substr(pos, end - pos);
      pos = end + 1;
      // What the launcher itself writes. A read looks a key up without the
      // blanks around its name, so a key listed as "RES_ORIGINE\r" (a name
      // with a CR inside its line) is read as RES_ORIGINE.
      const std::string_view looked_up = liaison::fuzz::WithoutBlanks(key);
      if (liaison::fuzz::SameNameIgnoringCase(looked_up, "RES_ORIGINE") ||
          liaison::fuzz::SameNameIgnoringCase(looked_up, "AutoChangeRes"))
        continue;
      const std::uint32_t m =
          profile_text::Read(*text, section, key, "\x01", buffer.data(), kBuffer);
      out.push_back(section + "\n" + key + "\n" + std::string(buffer.data(), m));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  struct Size {
    std::uint32_t width, height;
  };
  static constexpr Size kSizes[] = {{640, 480},  {800, 600},   {1024, 600},
                                    {1024, 768}, {1024, 1024}, {1152, 864},
                                    {1280, 768}, {1280, 1024}, {40000, 600}};
  static constexpr std::int16_t kDepths[] = {8, 16, 24, 32};
  const Size mode = kSizes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kSizes) - 1)];
  memory::Machine machine(mode.width, mode.height, input.PickValueInArray(kDepths));
  machine.display.refuse_depth_change = input.ConsumeBool();
  machine.display.ignore_changes = input.ConsumeBool();
  if (input.ConsumeBool()) machine.registry.SetText("PasAff", input.ConsumeBool() ? "OK" : "ok");
  machine.process.failure = input.ConsumeBool() ? "No such file or directory" : "";

  // The user's steps, drawn from the input while the wizard is open.
  const std::string steps = input.ConsumeRandomLengthString(64);
  std::optional<std::string> before;
  if (input.ConsumeBool()) before = input.ConsumeRemainingBytesAsString();
  if (before) machine.LinkFile() = *before;

  std::size_t next = 0;
  for (int i = 0; i < 400; ++i) {
    machine.toolkit.script.push_back([&steps, &next](memory::HeadlessWindow& window) {
      if (next >= steps.size()) throw UserLeft{};
      const auto byte = static_cast<unsigned char>(steps[next++]);
      const int controls = static_cast<int>(window.layout.controls.size());
      switch (byte % 4) {
        case 0:
        case 1:
          window.Click((byte / 4) % controls);
          break;
        case 2:  // the countdown runs on for a while
          for (int t = 0; t < (byte / 4) * 5; ++t) {
            for (int c = 0; c < controls; ++c) window.Tick(c);
          }
          break;
        default:
          window.RequestClose();
      }
    });
  }

  std::string err;
  int status = -1;
  try {
    status = liaison::RunLauncher(
        machine.platform, [&err](std::string_view line) { err.append(line).append("\n"); }, false);
  } catch (const memory::ProgramEnded&) {
    status = 0;
  } catch (const UserLeft&) {
    return 0;
  }
  const std::optional<std::string> after =
      machine.HasLinkFile() ? std::optional<std::string>(machine.LinkFile()) : std::nullopt;
  const std::string old = before.value_or("");
  const std::string now = after.value_or("");

  Check(status == 0 || (status == 1 && err.rfind("liaison: ", 0) == 0),
        "an error ended the run without the program's report", old, err);
  Check(machine.process.started.size() <= 1, "more than one program was started", old, now);
  // The launcher writes RES_ORIGINE and AutoChangeRes: everything else reads
  // as before, and the file keeps its kind of line end.
  Check(Readings(before) == Readings(after), "a key that the launcher does not write changed", old,
        now);
  Check(liaison::fuzz::KeepsEndings(old, now), "the run mixed the kinds of line end", old, now);
  return 0;
}
