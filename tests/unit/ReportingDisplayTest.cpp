// The report of a display layer's failures: which failures reach the user,
// with the layer's reason, and how often.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/ReportingDisplay.h"

namespace liaison {
namespace {

// A layer that answers each call as the test says and gives its reason.
class ScriptedDisplay : public IDisplay {
 public:
  // Each field is the answer the next call will get, and the test sets it before each step. The
  // counters show which calls reached the layer.
  bool query_succeeds = true;
  std::int32_t change_status = 0;
  std::string reason;
  int queries = 0, changes = 0, broadcasts = 0;

  bool QueryCurrent(DISPLAY_MODE& mode) override {
    ++queries;
    // Only a query that succeeds writes a width, so the pass-through test can see that the mode
    // came from the layer.
    if (query_succeeds) mode.dmPelsWidth = 1024;
    return query_succeeds;
  }
  std::int32_t Change(const DISPLAY_MODE&, std::uint32_t) override {
    ++changes;
    return change_status;
  }
  void Broadcast(std::uint32_t, std::uintptr_t, std::intptr_t) override { ++broadcasts; }
  std::string FailureReason() const override { return reason; }
};

// One call of a run: a query, or a change, as the layer answers it.
struct Step {
  enum Call { kQuery, kChange } call;
  bool succeeds;        // a query's answer
  std::int32_t status;  // a change's answer
  const char* reason;   // the layer's reason after the call
};

// A query step carries status 0, which no query reads.
constexpr Step Query(bool succeeds, const char* reason = "") {
  return {Step::kQuery, succeeds, 0, reason};
}
// A change step carries succeeds set to true, which no change reads.
constexpr Step Change(std::int32_t status, const char* reason = "") {
  return {Step::kChange, true, status, reason};
}

// A reason is reported only when a query fails, or when a change returns neither 0 nor kBadMode,
// and only if the reason is not empty. The same reason twice in a row is reported once. A success
// in between allows it to be reported again, but a kBadMode change in between does not.
TEST(ReportingDisplay, FailuresWithAReasonReachTheReportOnceInARow) {
  const char* kLost = "the Wayland compositor \"w-1\" closed the connection";
  const char* kRefused = "GNOME's display service refused the mode: no";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reports;
  } cases[] = {
      {"successes say nothing", {Query(true), Change(0), Query(true)}, {}},
      {"a failed query", {Query(false, kLost)}, {kLost}},
      {"a failed change", {Change(IDisplay::kChangeFailed, kRefused)}, {kRefused}},
      {"another status of the system", {Change(-5, kRefused)}, {kRefused}},
      {"a refused mode is the caller's to tell", {Change(IDisplay::kBadMode, kRefused)}, {}},
      {"a failure without a reason", {Query(false), Change(IDisplay::kChangeFailed)}, {}},
      {"the same reason again",
       {Query(false, kLost), Change(-1, kLost), Query(false, kLost)},
       {kLost}},
      {"another reason", {Query(false, kLost), Change(-1, kRefused)}, {kLost, kRefused}},
      {"the same reason after a success",
       {Change(-1, kRefused), Query(true, kRefused), Change(-1, kRefused)},
       {kRefused, kRefused}},
      {"a refused mode in between",
       {Change(-1, kRefused), Change(IDisplay::kBadMode, "no mode"), Change(-1, kRefused)},
       {kRefused}},
  };
  for (const Case& c : cases) {
    ScriptedDisplay layer;
    std::vector<std::string> reports;
    ReportingDisplay display(layer, [&](std::string_view reason) { reports.emplace_back(reason); });
    for (const Step& step : c.steps) {
      // The reason is set before the call because the wrapper asks the layer for it once the call
      // has answered.
      layer.reason = step.reason;
      DISPLAY_MODE mode{};
      if (step.call == Step::kQuery) {
        layer.query_succeeds = step.succeeds;
        EXPECT_EQ(display.QueryCurrent(mode), step.succeeds) << c.name;
      } else {
        layer.change_status = step.status;
        EXPECT_EQ(display.Change(mode, IDisplay::kUpdateRegistry), step.status) << c.name;
      }
    }
    EXPECT_EQ(reports, c.reports) << c.name;
  }
}

// Queries, broadcasts and FailureReason go straight through. The 1024 written by the layer arrives
// in the caller's mode, and a reason set after construction is read at the moment it is asked for.
// Each call reaches the layer exactly once and is never reported.
TEST(ReportingDisplay, PassesEveryCallAndItsAnswerThrough) {
  ScriptedDisplay layer;
  int reports = 0;
  ReportingDisplay display(layer, [&](std::string_view) { ++reports; });
  DISPLAY_MODE mode{};
  EXPECT_TRUE(display.QueryCurrent(mode));
  EXPECT_EQ(mode.dmPelsWidth, 1024u);
  display.Broadcast(0x7E, 32, 0);
  layer.reason = "why";
  EXPECT_EQ(display.FailureReason(), "why");
  EXPECT_EQ(layer.queries, 1);
  EXPECT_EQ(layer.changes, 0);
  EXPECT_EQ(layer.broadcasts, 1);
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace liaison
