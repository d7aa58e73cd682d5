/*
 * Reuses the connection opened by the session check, or connects anew, and waits on the compositor
 * with bounded time. Every failure passes through GiveUp, which marks the connection unusable and
 * keeps its first reason; from then on DispatchUntil, Sync and CatchUp return false at once.
 * DispatchUntil and CatchUp follow libwayland's read protocol: each successful
 * wl_display_prepare_read is matched by exactly one wl_display_read_events or
 * wl_display_cancel_read.
 */
#include "platform/wlroots/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/Messages.h"
#include "platform/wlroots/WaylandSession.h"

namespace liaison {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

WaylandConnection::~WaylandConnection() {
  if (display != nullptr) wl_display_disconnect(display);
}

bool WaylandConnection::Connect(std::string name) {
  socket = std::move(name);
  display = TakeWaylandConnection();
  // With a null name libwayland reads WAYLAND_DISPLAY itself; `socket` serves only reports.
  if (display == nullptr) display = wl_display_connect(nullptr);
  return display != nullptr;
}

std::string WaylandConnection::Named() const {
  return Tr("the Wayland compositor \"{1}\"", {socket});
}

std::string WaylandConnection::Said(const char* report, std::string_view more,
                                    std::string_view more2, std::string_view more3) const {
  return Tr(report, {Named(), more, more2, more3});
}

bool WaylandConnection::GiveUp(const std::string& why) {
  // Later faults usually follow from the first, so only the first is kept.
  if (!unusable) last_fault = why;
  unusable = true;
  return false;
}

bool WaylandConnection::Broken() {
  const int code = wl_display_get_error(display);
  // A code of 0 means the library recorded no error, as when the compositor simply closed the
  // connection.
  if (code == 0) return GiveUp(Said(N_("{1} closed the connection")));
  return GiveUp(Said(N_("{1} closed the connection ({2})"), std::strerror(code)));
}

bool WaylandConnection::DispatchUntil(const std::function<bool()>& reached, int timeout_ms) {
  if (unusable) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto remaining = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 so that poll gets no wait rather than a negative timeout, which would wait
    // forever.
    return static_cast<int>(std::max<long long>(0, left));
  };
  const int fd = wl_display_get_fd(display);
  while (!reached()) {
    // prepare_read fails while events are still queued; they are dispatched first, and `reached`
    // is checked again.
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return Broken();
      continue;
    }
    // Our requests go out first; a full socket waits for room.
    while (wl_display_flush(display) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(display);
        return Broken();
      }
      pollfd out{fd, POLLOUT, 0};
      const int room = poll(&out, 1, remaining());
      if (room == 0 || (room < 0 && errno != EINTR)) {
        wl_display_cancel_read(display);
        return GiveUp(Said(N_("{1} took no more requests")));
      }
    }
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, remaining());
    // The read was prepared, so every exit and retry from here cancels it first.
    if (ready <= 0) {
      wl_display_cancel_read(display);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Broken();
      // Whole seconds by integer division: 5000 ms reads "5", 1500 ms reads "1".
      return GiveUp(Said(N_("{1} did not answer within {2} s"), std::to_string(timeout_ms / 1000)));
    }
    if (wl_display_read_events(display) < 0) return Broken();
    if (wl_display_dispatch_pending(display) < 0) return Broken();
  }
  return true;
}

bool WaylandConnection::Sync() {
  if (unusable) return false;
  bool answered = false;
  static constexpr wl_callback_listener kListener = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  // The callback is destroyed on success and failure alike, before `answered` goes out of scope.
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &kListener, &answered);
  const bool ok = DispatchUntil([&] { return answered; }, kAnswerMs);
  wl_callback_destroy(callback);
  return ok;
}

bool WaylandConnection::CatchUp() {
  if (unusable) return false;
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return Broken();
  }
  pollfd in{wl_display_get_fd(display), POLLIN, 0};
  // A timeout of 0: only what has already arrived is read.
  const int ready = poll(&in, 1, 0);
  if (ready > 0) {
    if (wl_display_read_events(display) < 0) return Broken();
  } else {
    wl_display_cancel_read(display);
  }
  if (wl_display_dispatch_pending(display) < 0) return Broken();
  // A handler dispatched here may itself call GiveUp, so the result is checked again.
  return !unusable;
}

}  // namespace liaison
