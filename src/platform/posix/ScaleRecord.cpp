/*
 * Finds, reads and rewrites the per-user record of replaced display modes. ReadScaleRecord treats
 * a missing or damaged file as an empty record. WriteScaleRecord edits the file through
 * ChangeFile, whose callback gets the current text (or null when there is none) and returns the
 * new text, or nothing to leave the file as it is.
 */
#include "platform/posix/ScaleRecord.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/posix/AtomicFile.h"

namespace liaison {

std::string ScaleRecordPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME counts; a relative one falls back to HOME.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/liaison/outputs";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/liaison/outputs";
  return {};
}

std::vector<ScaledMode> ReadScaleRecord() {
  const std::string path = ScaleRecordPath();
  std::string text;
  if (path.empty() || !ReadWholeFile(path, text)) return {};
  return ParseScaledModes(text).value_or(std::vector<ScaledMode>{});
}

void WriteScaleRecord(const std::string& output, const ScaledMode* mode) {
  const std::string path = ScaleRecordPath();
  if (path.empty() || output.empty() || output.find('\n') != std::string::npos) return;
  // A drop is first checked without the lock, so a record that lacks the output is neither created
  // nor rewritten.
  if (mode == nullptr) {
    // Nothing to drop: leave the user's folders alone.
    const std::vector<ScaledMode> modes = ReadScaleRecord();
    if (std::none_of(modes.begin(), modes.end(),
                     [&](const ScaledMode& m) { return m.output == output; })) {
      return;
    }
  }
  const FileRules rules{0600, 0700};
  ChangeFile(path, rules, [&](const std::string* old) -> std::optional<std::string> {
    std::vector<ScaledMode> modes;
    // A damaged record parses as empty, so it is replaced by one holding only this change.
    if (old != nullptr) modes = ParseScaledModes(*old).value_or(std::vector<ScaledMode>{});
    const bool listed = std::any_of(modes.begin(), modes.end(),
                                    [&](const ScaledMode& m) { return m.output == output; });
    // Checked again here because another writer may have changed the file since the first read.
    if (mode == nullptr && !listed) return std::nullopt;  // nothing to write
    return FormatScaledModes(Remember(std::move(modes), output, mode));
  });
}

}  // namespace liaison
