// Display modes on a GNOME desktop, through the compositor's display
// configuration service on the session bus (org.gnome.Mutter.DisplayConfig).
// On Wayland, X programs see only Xwayland's picture of the monitors, which
// no mode change of theirs reaches; this layer changes the real monitor.
//
// The display is the monitor of the primary logical monitor, else of the
// first one. Its size is the logical monitor's size in the layout, which is
// what its clients see: the mode's size divided by the scale in mutter's
// logical layout mode, the mode's size in the physical one. Its colour depth
// is 32 bits per pixel, which the service neither reports nor changes. A
// change is applied with the service's temporary method: GNOME does not
// store it and asks the user nothing, as the wizard's own countdown decides
// whether the mode stays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace liaison {

// Connects to the session bus (DBUS_SESSION_BUS_ADDRESS) and returns the
// layer when GNOME's display configuration service answers there. Returns
// null with `error` left empty when there is no session bus or no such
// service on it (not a GNOME session), and null with a sentence in `error`
// when the service is there but cannot be used, or when the session has a
// bus but libsystemd, which the layer loads to talk to it, cannot be loaded.
std::unique_ptr<IDisplay> OpenMutterDisplay(std::string& error);

class MutterDisplay : public IDisplay {
 public:
  ~MutterDisplay() override;
  MutterDisplay(const MutterDisplay&) = delete;
  MutterDisplay& operator=(const MutterDisplay&) = delete;

  // Every query asks the service afresh.
  bool QueryCurrent(DISPLAY_MODE& mode) override;
  // Gives the display the asked logical size: the mode of that size at
  // scale 1, with the refresh rate closest to the record's frequency (else a
  // listed mode and a supported scale that show that size), or, on the
  // switch back, the mode and scale that an earlier switch replaced (kept
  // in the record of replaced scales, ScaleRecord.h); the monitors to its
  // right or below move along. Returns once the service shows it. Returns
  // kBadMode, touching nothing, for a depth other than 32 or a size that no
  // mode shows; -1 when the service refused the change, did not answer in
  // time, or went away (a change that did not show in time is taken back).
  // The record-as-setting flag is not followed: a mode that nobody confirmed
  // must not outlive the session.
  std::int32_t Change(const DISPLAY_MODE& mode, std::uint32_t flags) override;
  // The service tells its own clients of a change; nothing is left to send.
  void Broadcast(std::uint32_t message, std::uintptr_t w_param, std::intptr_t l_param) override;

  // Why the last query or change failed (a mode refused included); empty
  // after a success.
  std::string FailureReason() const override;

 private:
  friend std::unique_ptr<IDisplay> OpenMutterDisplay(std::string& error);
  struct Impl;
  explicit MutterDisplay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace liaison
