// The record of the modes and scales that switches of a Wayland desktop's
// display replaced, kept between runs so that the switch back restores them:
// a file in the user's state folder, shared by the wlroots, GNOME and KDE layers
// (one entry per output, named as the compositor names it).
#pragma once

#include <string>
#include <vector>

#include "display/OutputLayout.h"

namespace liaison {

// $XDG_STATE_HOME/liaison/outputs, else ~/.local/state/liaison/outputs, as
// the XDG base directories say. Empty when there is no place for it.
std::string ScaleRecordPath();

// The record; a missing, unreadable or damaged one is an empty one.
std::vector<ScaledMode> ReadScaleRecord();

// Puts `mode` in the record for `output` (drops its entry when null),
// replacing the file as a whole. A record that cannot be written costs only
// the scale of the switch back.
void WriteScaleRecord(const std::string& output, const ScaledMode* mode);

}  // namespace liaison
