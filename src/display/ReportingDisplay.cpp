/*
 * Forwards every call to the wrapped layer. After a failed query, or a change that fails with any
 * status but kBadMode, Failed() passes that layer's reason to the report function. reported_ keeps
 * the last reason passed, so a repeat of it is dropped, and each successful query or change clears
 * it.
 */
#include "display/ReportingDisplay.h"

#include <utility>

namespace liaison {

ReportingDisplay::ReportingDisplay(IDisplay& display, Report report)
    : display_(display), report_(std::move(report)) {}

bool ReportingDisplay::QueryCurrent(DISPLAY_MODE& mode) {
  if (display_.QueryCurrent(mode)) {
    reported_.clear();
    return true;
  }
  Failed();
  return false;
}

std::int32_t ReportingDisplay::Change(const DISPLAY_MODE& mode, std::uint32_t flags) {
  const std::int32_t status = display_.Change(mode, flags);
  if (status == 0) {
    reported_.clear();
  } else if (status != kBadMode) {
    // A refused mode is the caller's to tell: the status says it.
    Failed();
  }
  return status;
}

void ReportingDisplay::Broadcast(std::uint32_t message, std::uintptr_t w_param,
                                 std::intptr_t l_param) {
  display_.Broadcast(message, w_param, l_param);
}

std::string ReportingDisplay::FailureReason() const {
  return display_.FailureReason();
}

void ReportingDisplay::Failed() {
  std::string reason = display_.FailureReason();
  // An empty reason adds nothing to the status. A reason equal to reported_ is skipped until a
  // success empties reported_.
  if (reason.empty() || reason == reported_) return;
  reported_ = std::move(reason);
  report_(reported_);
}

}  // namespace liaison
