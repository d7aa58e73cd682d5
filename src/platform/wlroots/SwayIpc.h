// sway's control socket (SWAYSOCK): its account of the outputs, which names
// the focused one and gives each output's scale and place. Every wait is
// bounded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "display/SwayOutputs.h"

namespace liaison {

// sway's outputs, asked through the socket that SWAYSOCK names. Nothing when
// the variable is unset or empty, when nothing answers there within
// `timeout_ms`, or when the answer is not an account of outputs; `why` then
// says which (empty when the variable is unset).
std::optional<std::vector<SwayOutput>> AskSwayOutputs(int timeout_ms, std::string& why);

}  // namespace liaison
