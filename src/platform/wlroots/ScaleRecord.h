// The record of the modes and scales that switches replaced, so that the
// switch back restores them: a small file in the user's state folder
// ($XDG_STATE_HOME/liaison/outputs), shared by the Wayland layers, keyed by
// the output's name.
#pragma once

#include <string>
#include <vector>

#include "display/OutputLayout.h"

namespace liaison {

// The record; a missing, unreadable or damaged one is an empty one.
std::vector<ScaledMode> ReadScaleRecord();

// Puts `mode` in the record for `output` (drops its entry when null),
// replacing the file as a whole. A record that cannot be written costs only
// the scale of the switch back.
void WriteScaleRecord(const std::string& output, const ScaledMode* mode);

}  // namespace liaison
