// A display layer's connection to the Wayland compositor: the waits for the
// compositor's events, each bounded, and the first fault that made the
// connection unusable, for the layer's reports. The wlroots and KDE layers
// hold their state on top of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct wl_display;

namespace liaison {

struct WaylandConnection {
  // How long the compositor may take to answer a question.
  static constexpr int kAnswerMs = 5000;

  wl_display* display = nullptr;
  std::string socket;      // WAYLAND_DISPLAY, for reports
  bool unusable = false;   // the connection broke or the compositor stopped answering
  std::string last_fault;  // why it is unusable

  WaylandConnection() = default;
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;
  // Disconnects, when connected: the layer destroys its own objects first.
  ~WaylandConnection();

  // Takes the connection that the session check opened (TakeWaylandConnection),
  // else connects to the compositor named `name`. False when it cannot.
  bool Connect(std::string name);

  std::string Named() const;

  // A fault's report: `report` with {1} the compositor and {2}, ... `more`.
  std::string Said(const char* report, std::string_view more = {}, std::string_view more2 = {},
                   std::string_view more3 = {}) const;

  // Keeps the first reason why the compositor can no longer be used.
  // Always false, for the caller to return.
  bool GiveUp(const std::string& why);

  // Gives up on a connection that broke, with the library's reason.
  bool Broken();

  // Handles the compositor's events until `reached` holds, for at most
  // `timeout_ms`. False when the time ran out or the connection broke.
  bool DispatchUntil(const std::function<bool()>& reached, int timeout_ms);

  // A round trip: every event that the compositor sent before it is handled.
  bool Sync();

  // Handles the events that the compositor has already sent, without
  // waiting for more. The compositor tells its clients of every change as it
  // makes it, so the state read after it is the compositor's as far as it
  // has said.
  bool CatchUp();
};

}  // namespace liaison
