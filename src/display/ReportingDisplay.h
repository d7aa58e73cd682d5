// A display layer whose failures reach the user: every failed query, and
// every change that failed otherwise than by refusing the mode, hands the
// layer's reason to a report function. A reason is handed on once for a run
// of failures that give it, as a layer that can no longer be used fails
// every call for the same reason.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace liaison {

class ReportingDisplay final : public IDisplay {
 public:
  using Report = std::function<void(std::string_view reason)>;

  ReportingDisplay(IDisplay& display, Report report);

  bool QueryCurrent(DISPLAY_MODE& mode) override;
  std::int32_t Change(const DISPLAY_MODE& mode, std::uint32_t flags) override;
  void Broadcast(std::uint32_t message, std::uintptr_t w_param, std::intptr_t l_param) override;
  std::string FailureReason() const override;

 private:
  void Failed();

  IDisplay& display_;
  Report report_;
  std::string reported_;  // the reason handed on since the last success
};

}  // namespace liaison
