#include "platform/wlroots/WlrootsDisplay.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "display/DisplayModes.h"
#include "display/OutputLayout.h"
#include "platform/Messages.h"
#include "platform/posix/ScaleRecord.h"
#include "platform/wlroots/SwayIpc.h"
#include "platform/wlroots/WaylandConnection.h"
#include "platform/wlroots/WaylandLibrary.h"
#include "platform/wlroots/WaylandSession.h"
#include "wlr-output-management-unstable-v1-client.h"

namespace liaison {

namespace {

// The compositor's format: 8 bits per colour and 8 of padding or alpha.
constexpr std::int16_t kBitsPerPixel = 32;
// The newest version of the interface that this layer knows.
constexpr std::uint32_t kHighestVersion = 4;
// How long a compositor may take to apply a configuration (a question has
// WaylandConnection::kAnswerMs): a monitor's mode set can take seconds.
constexpr int kApplyMs = 15000;
// How long the new state may follow the compositor's "succeeded".
constexpr int kSettleMs = 1000;
// How long sway's control socket may take to describe the outputs.
constexpr int kSwayAnswerMs = 2000;

// wl_output.transform values that turn the picture a quarter.
bool QuarterTurn(std::int32_t transform) {
  return (transform & 1) != 0;
}

// A mode of the device's pixels as the screen shows it under `transform`.
ScreenMode OnScreen(std::int32_t width, std::int32_t height, std::int32_t refresh,
                    std::int32_t transform) {
  if (QuarterTurn(transform)) return {height, width, refresh};
  return {width, height, refresh};
}

struct Head;
struct Impl;

struct Mode {
  Impl* owner = nullptr;
  zwlr_output_mode_v1* proxy = nullptr;
  Head* head = nullptr;  // null once the head is gone
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t refresh = 0;  // millihertz; 0 when the mode has no fixed rate
};

struct Head {
  Impl* owner = nullptr;
  zwlr_output_head_v1* proxy = nullptr;
  std::string name;
  bool enabled = false;
  Mode* current = nullptr;
  std::vector<Mode*> modes;
  std::int32_t transform = 0;
  bool placed = false;  // a position came (only while the head is on)
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 1;
};

// A core wl_output: the compositor's other account of an enabled output,
// which names its current mode even when that is a custom one.
struct Output {
  wl_output* proxy = nullptr;
  std::uint32_t global = 0;  // the registry's name of the global
  std::string name;
  bool has_mode = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t refresh = 0;  // millihertz
  std::int32_t scale = 1;    // a whole number only
};

// Where an output stands in the layout and how large it looks to clients.
struct Place {
  bool known = false;  // the position is the compositor's (else 0, 0)
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 1;
  std::int32_t width = 0;  // logical, on the screen
  std::int32_t height = 0;
};

// What an output shows: its mode's size in the device's pixels and rate,
// and the listed mode when it is one.
struct Showing {
  std::int32_t width;
  std::int32_t height;
  std::int32_t refresh;
  Mode* mode;  // null for a custom mode
};

// What the display is to take: a listed mode, or a custom size (in the
// device's pixels) when `mode` is null, and a scale.
struct Switch {
  Mode* mode = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t refresh = 0;
  wl_fixed_t scale = wl_fixed_from_int(1);
};

// What the compositor said of a configuration.
enum class Outcome { kPending, kSucceeded, kFailed, kCancelled };

struct Impl : WaylandConnection {
  wl_registry* registry = nullptr;
  zwlr_output_manager_v1* manager = nullptr;
  std::uint32_t manager_name = 0;
  std::uint32_t manager_version = 0;
  std::uint32_t serial = 0;
  unsigned done_count = 0;  // manager "done" events so far
  std::list<Head> heads;    // in the compositor's order
  std::list<Mode> modes;
  std::list<Output> outputs;
  std::string fault;  // why the last call failed, when it can be said
  // The output that is "the display", chosen once when the layer opens.
  std::string display_name;
  // sway's account of the outputs, when its control socket is this
  // compositor's: it names the focused output and gives scales and places.
  bool sway = false;
  std::optional<std::vector<SwayOutput>> sway_outputs;

  ~Impl() {
    if (display == nullptr) return;
    // The compositor drops our objects with the connection; ours go here.
    for (Mode& mode : modes) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(mode.proxy));
    for (Head& head : heads) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(head.proxy));
    for (Output& output : outputs) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(output.proxy));
    if (manager != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    if (registry != nullptr) wl_registry_destroy(registry);
  }

  // What `head` shows, or nothing when it is off. A head in a custom mode
  // may be described as disabled with a mode of no size (sway 1.7 does so);
  // its wl_output, present only while it is on, then tells its mode.
  std::optional<Showing> Shows(const Head& head) const {
    if (head.enabled && head.current != nullptr && head.current->width > 0 &&
        head.current->height > 0) {
      return Showing{head.current->width, head.current->height, head.current->refresh,
                     head.current};
    }
    for (const Output& output : outputs) {
      if (!head.name.empty() && output.name == head.name && output.has_mode) {
        return Showing{output.width, output.height, output.refresh, nullptr};
      }
    }
    return std::nullopt;
  }

  // The output that stands for "the display", when it is there and on;
  // else null, with the reason in `fault`.
  Head* DisplayHead() {
    for (Head& head : heads) {
      if (head.name != display_name) continue;
      if (Shows(head)) return &head;
      fault = Said(N_("{1} has turned the output \"{2}\" off"), display_name);
      return nullptr;
    }
    fault = Said(N_("{1} no longer has the output \"{2}\""), display_name);
    return nullptr;
  }

  const SwayOutput* SwayAccount(const std::string& name) const {
    if (!sway_outputs) return nullptr;
    for (const SwayOutput& output : *sway_outputs) {
      if (output.name == name && output.active) return &output;
    }
    return nullptr;
  }

  // Asks sway again, when it answered at the start: what the layer and
  // others changed since.
  void AskSwayAgain() {
    if (!sway) return;
    std::string why;
    sway_outputs = AskSwayOutputs(kSwayAnswerMs, why);
  }

  // Where `head`, which shows `shown`, stands and its logical size: sway's
  // account where there is one, else the head's own (while the compositor
  // calls it on), else its wl_output's whole scale at an unknown place.
  Place PlaceOf(const Head& head, const Showing& shown) const {
    Place place;
    if (const SwayOutput* account = SwayAccount(head.name)) {
      place = {true, account->x, account->y, account->scale, account->width, account->height};
      if (place.width > 0 && place.height > 0) return place;
    }
    const ScreenMode screen = OnScreen(shown.width, shown.height, shown.refresh, head.transform);
    if (head.enabled && head.placed) {
      place = {true, head.x, head.y, head.scale, 0, 0};
    } else {
      place = {};
      for (const Output& output : outputs) {
        if (output.name == head.name && output.scale > 0) place.scale = output.scale;
      }
    }
    place.width = LogicalLength(static_cast<std::int32_t>(screen.width), place.scale);
    place.height = LogicalLength(static_cast<std::int32_t>(screen.height), place.scale);
    return place;
  }

  // Chooses the display: sway's focused output when sway's control socket
  // describes this compositor's outputs, else the first output in the
  // compositor's order of wl_output globals that is on, else the first head
  // that is on. False, with the reason in `fault`, when there is none.
  bool ChooseDisplay() {
    std::string why;
    sway_outputs = AskSwayOutputs(kSwayAnswerMs, why);
    if (sway_outputs) {
      // Another compositor's socket (a session within a session) names
      // outputs that this one does not have.
      bool ours = !sway_outputs->empty();
      for (const SwayOutput& output : *sway_outputs) {
        bool found = false;
        for (const Head& head : heads) found |= head.name == output.name;
        ours &= found;
      }
      if (!ours) sway_outputs.reset();
    }
    sway = sway_outputs.has_value();
    if (sway) {
      for (const SwayOutput& output : *sway_outputs) {
        if (!output.focused) continue;
        display_name = output.name;
        for (Head& head : heads) {
          if (head.name == output.name && output.active && Shows(head)) return true;
        }
        fault = Said(N_("{1} has its focused output \"{2}\" turned off"), output.name);
        return false;
      }
    }
    for (const Output& output : outputs) {
      for (Head& head : heads) {
        if (!output.name.empty() && head.name == output.name && Shows(head)) {
          display_name = head.name;
          return true;
        }
      }
    }
    for (Head& head : heads) {
      if (Shows(head)) {
        display_name = head.name;
        return true;
      }
    }
    fault = Said(N_("{1} lists no enabled output"));
    return false;
  }

  void AddOutput(std::uint32_t global, std::uint32_t version);

  void ForgetMode(Mode* mode) {
    if (Head* head = mode->head) {
      std::erase(head->modes, mode);
      if (head->current == mode) head->current = nullptr;
    }
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(mode->proxy)) >= 3) {
      zwlr_output_mode_v1_release(mode->proxy);
    } else {
      zwlr_output_mode_v1_destroy(mode->proxy);
    }
    modes.remove_if([mode](const Mode& m) { return &m == mode; });
  }

  void ForgetHead(Head* head) {
    for (Mode* mode : head->modes) mode->head = nullptr;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(head->proxy)) >= 3) {
      zwlr_output_head_v1_release(head->proxy);
    } else {
      zwlr_output_head_v1_destroy(head->proxy);
    }
    heads.remove_if([head](const Head& h) { return &h == head; });
  }

  // Applies (or with `test_only`, tests) a configuration in which `target`
  // takes `change`, the outputs of `places` stand where it says, and every
  // other head stays as it is.
  Outcome Configure(Head& target, const Switch& change, const std::vector<OutputRect>& places,
                    bool test_only);

  static const zwlr_output_manager_v1_listener kManagerListener;
  static const zwlr_output_head_v1_listener kHeadListener;
  static const zwlr_output_mode_v1_listener kModeListener;
};

// --- The compositor's events ---------------------------------------------------

const zwlr_output_mode_v1_listener Impl::kModeListener = {
    .size =
        [](void* data, zwlr_output_mode_v1*, std::int32_t width, std::int32_t height) {
          auto* mode = static_cast<Mode*>(data);
          mode->width = width;
          mode->height = height;
        },
    .refresh = [](void* data, zwlr_output_mode_v1*,
                  std::int32_t refresh) { static_cast<Mode*>(data)->refresh = refresh; },
    .preferred = [](void*, zwlr_output_mode_v1*) {},
    .finished =
        [](void* data, zwlr_output_mode_v1*) {
          auto* mode = static_cast<Mode*>(data);
          mode->owner->ForgetMode(mode);
        },
};

const zwlr_output_head_v1_listener Impl::kHeadListener = {
    .name = [](void* data, zwlr_output_head_v1*,
               const char* name) { static_cast<Head*>(data)->name = name ? name : ""; },
    .description = [](void*, zwlr_output_head_v1*, const char*) {},
    .physical_size = [](void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {},
    .mode =
        [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* proxy) {
          auto* head = static_cast<Head*>(data);
          Mode& mode = head->owner->modes.emplace_back();
          mode.owner = head->owner;
          mode.proxy = proxy;
          mode.head = head;
          head->modes.push_back(&mode);
          zwlr_output_mode_v1_add_listener(proxy, &kModeListener, &mode);
        },
    .enabled = [](void* data, zwlr_output_head_v1*,
                  std::int32_t enabled) { static_cast<Head*>(data)->enabled = enabled != 0; },
    .current_mode =
        [](void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* proxy) {
          auto* head = static_cast<Head*>(data);
          head->current = nullptr;
          for (Mode* mode : head->modes) {
            if (mode->proxy == proxy) head->current = mode;
          }
        },
    .position =
        [](void* data, zwlr_output_head_v1*, std::int32_t x, std::int32_t y) {
          auto* head = static_cast<Head*>(data);
          head->placed = true;
          head->x = x;
          head->y = y;
        },
    .transform = [](void* data, zwlr_output_head_v1*,
                    std::int32_t transform) { static_cast<Head*>(data)->transform = transform; },
    .scale = [](void* data, zwlr_output_head_v1*,
                wl_fixed_t scale) { static_cast<Head*>(data)->scale = wl_fixed_to_double(scale); },
    .finished =
        [](void* data, zwlr_output_head_v1*) {
          auto* head = static_cast<Head*>(data);
          head->owner->ForgetHead(head);
        },
    .make = [](void*, zwlr_output_head_v1*, const char*) {},
    .model = [](void*, zwlr_output_head_v1*, const char*) {},
    .serial_number = [](void*, zwlr_output_head_v1*, const char*) {},
    .adaptive_sync = [](void*, zwlr_output_head_v1*, std::uint32_t) {},
};

const zwlr_output_manager_v1_listener Impl::kManagerListener = {
    .head =
        [](void* data, zwlr_output_manager_v1*, zwlr_output_head_v1* proxy) {
          auto* impl = static_cast<Impl*>(data);
          Head& head = impl->heads.emplace_back();
          head.owner = impl;
          head.proxy = proxy;
          zwlr_output_head_v1_add_listener(proxy, &kHeadListener, &head);
        },
    .done =
        [](void* data, zwlr_output_manager_v1*, std::uint32_t serial) {
          auto* impl = static_cast<Impl*>(data);
          impl->serial = serial;
          ++impl->done_count;
        },
    .finished =
        [](void* data, zwlr_output_manager_v1* manager) {
          auto* impl = static_cast<Impl*>(data);
          zwlr_output_manager_v1_destroy(manager);
          impl->manager = nullptr;
          impl->GiveUp(impl->Said(N_("{1} stopped its output management")));
        },
};

Outcome Impl::Configure(Head& target, const Switch& change, const std::vector<OutputRect>& places,
                        bool test_only) {
  if (unusable || manager == nullptr) return Outcome::kFailed;
  Outcome outcome = Outcome::kPending;
  static constexpr zwlr_output_configuration_v1_listener kListener = {
      .succeeded =
          [](void* data, zwlr_output_configuration_v1*) {
            *static_cast<Outcome*>(data) = Outcome::kSucceeded;
          },
      .failed =
          [](void* data, zwlr_output_configuration_v1*) {
            *static_cast<Outcome*>(data) = Outcome::kFailed;
          },
      .cancelled =
          [](void* data, zwlr_output_configuration_v1*) {
            *static_cast<Outcome*>(data) = Outcome::kCancelled;
          },
  };
  zwlr_output_configuration_v1* configuration =
      zwlr_output_manager_v1_create_configuration(manager, serial);
  zwlr_output_configuration_v1_add_listener(configuration, &kListener, &outcome);
  // Every head is named: the others as they are.
  std::vector<zwlr_output_configuration_head_v1*> settings;
  for (Head& head : heads) {
    const auto shows = Shows(head);
    if (!shows) {
      zwlr_output_configuration_v1_disable_head(configuration, head.proxy);
      continue;
    }
    auto* setting = zwlr_output_configuration_v1_enable_head(configuration, head.proxy);
    settings.push_back(setting);
    const Place place = PlaceOf(head, *shows);
    if (&head == &target) {
      if (change.mode != nullptr) {
        zwlr_output_configuration_head_v1_set_mode(setting, change.mode->proxy);
      } else {
        zwlr_output_configuration_head_v1_set_custom_mode(setting, change.width, change.height,
                                                          change.refresh);
      }
      zwlr_output_configuration_head_v1_set_scale(setting, change.scale);
    } else {
      if (shows->mode == nullptr) {
        // A custom mode that the compositor may not carry over by itself.
        zwlr_output_configuration_head_v1_set_custom_mode(setting, shows->width, shows->height,
                                                          shows->refresh);
      }
      // Its scale stays as the compositor has it: sent again, it would be
      // rounded to the interface's 1/256.
    }
    for (const OutputRect& rect : places) {
      if (rect.name == head.name && place.known) {
        zwlr_output_configuration_head_v1_set_position(setting, rect.x, rect.y);
      }
    }
  }
  if (test_only) {
    zwlr_output_configuration_v1_test(configuration);
  } else {
    zwlr_output_configuration_v1_apply(configuration);
  }
  DispatchUntil([&] { return outcome != Outcome::kPending; }, test_only ? kAnswerMs : kApplyMs);
  // The compositor drops the heads' settings with the configuration.
  zwlr_output_configuration_v1_destroy(configuration);
  for (auto* setting : settings) zwlr_output_configuration_head_v1_destroy(setting);
  wl_display_flush(display);
  return outcome == Outcome::kPending ? Outcome::kFailed : outcome;
}

const wl_output_listener kOutputListener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t refresh) {
          if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
          auto* output = static_cast<Output*>(data);
          output->has_mode = true;
          output->width = width;
          output->height = height;
          output->refresh = refresh;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*,
                std::int32_t scale) { static_cast<Output*>(data)->scale = scale; },
    .name = [](void* data, wl_output*,
               const char* name) { static_cast<Output*>(data)->name = name ? name : ""; },
    .description = [](void*, wl_output*, const char*) {},
};

void Impl::AddOutput(std::uint32_t global, std::uint32_t version) {
  // Version 4 names the output, as the heads are named.
  if (version < 4) return;
  Output& output = outputs.emplace_back();
  output.global = global;
  output.proxy =
      static_cast<wl_output*>(wl_registry_bind(registry, global, &wl_output_interface, 4));
  wl_output_add_listener(output.proxy, &kOutputListener, &output);
}

const wl_registry_listener kRegistryListener = {
    .global =
        [](void* data, wl_registry*, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          auto* impl = static_cast<Impl*>(data);
          NoteWaylandGlobal(interface);
          if (std::strcmp(interface, zwlr_output_manager_v1_interface.name) == 0) {
            impl->manager_name = name;
            impl->manager_version = version;
          } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            impl->AddOutput(name, version);
          }
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
          auto* impl = static_cast<Impl*>(data);
          impl->outputs.remove_if([name](Output& output) {
            if (output.global != name) return false;
            wl_output_release(output.proxy);
            return true;
          });
        },
};

// --- The layer -------------------------------------------------------------------

class WlrootsDisplay final : public IDisplay {
 public:
  explicit WlrootsDisplay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

  bool QueryCurrent(DISPLAY_MODE& mode) override {
    impl_->fault.clear();
    // Change waits for the compositor's account of its own switch.
    if (!impl_->CatchUp()) return false;
    impl_->AskSwayAgain();
    const Head* head = impl_->DisplayHead();
    if (head == nullptr) return false;
    const Showing shown = *impl_->Shows(*head);
    const Place place = impl_->PlaceOf(*head, shown);
    FillQueried(mode, head->name, {place.width, place.height, shown.refresh}, kBitsPerPixel);
    return true;
  }

  std::int32_t Change(const DISPLAY_MODE& wanted, std::uint32_t /*flags*/) override {
    // The flags can only ask to record the mode as the display's setting:
    // the compositor's own configuration decides what its next session uses.
    impl_->fault.clear();
    for (int attempt = 0;; ++attempt) {
      if (!impl_->Sync()) return IDisplay::kChangeFailed;
      impl_->AskSwayAgain();
      Head* head = impl_->DisplayHead();
      if (head == nullptr) return IDisplay::kChangeFailed;
      const Showing shown = *impl_->Shows(*head);
      const Place place = impl_->PlaceOf(*head, shown);
      if (DepthRefused(wanted, kBitsPerPixel)) return IDisplay::kBadMode;
      // Sizes on the screen in logical pixels, which clients see; the
      // compositor's modes count in the device's pixels, which a quarter
      // turn swaps.
      const ScreenMode asked = Requested(wanted, {place.width, place.height, shown.refresh});
      if (asked.width <= 0 || asked.height <= 0 || asked.width > INT32_MAX ||
          asked.height > INT32_MAX) {
        return IDisplay::kBadMode;
      }
      const bool turned = QuarterTurn(head->transform);

      // The switch back to the mode and scale that an earlier switch
      // replaced, when the size asked for is theirs; else the size at scale 1.
      const std::vector<ScaledMode> record = ReadScaleRecord();
      const ScaledMode* restored = ReplacedMode(
          record, head->name, static_cast<std::int32_t>(asked.width),
          static_cast<std::int32_t>(asked.height), [&](const ScaledMode& entry) {
            const std::int32_t w = turned ? entry.height : entry.width;
            const std::int32_t h = turned ? entry.width : entry.height;
            return LogicalSize{LogicalLength(w, entry.scale), LogicalLength(h, entry.scale)};
          });
      ScreenMode device = asked;  // on the screen, in the device's pixels
      double scale = 1;
      if (restored != nullptr) {
        device.width = turned ? restored->height : restored->width;
        device.height = turned ? restored->width : restored->height;
        scale = restored->scale;
      }
      const auto refresh =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(asked.rate, 0, INT32_MAX));

      Switch change;
      change.scale = restored != nullptr
                         ? FixedScale(scale, static_cast<std::int32_t>(device.width),
                                      static_cast<std::int32_t>(device.height), asked)
                         : wl_fixed_from_int(1);
      const std::vector<Mode*> listed = Listed(*head);
      if (!listed.empty()) {
        const auto chosen = Choose(*head, listed, shown, device, asked, change);
        if (!chosen) return IDisplay::kBadMode;
      } else {
        change.width = static_cast<std::int32_t>(turned ? device.height : device.width);
        change.height = static_cast<std::int32_t>(turned ? device.width : device.height);
        change.refresh = refresh;
      }
      const bool same_size = change.mode != nullptr
                                 ? change.mode == shown.mode
                                 : (shown.mode == nullptr && change.width == shown.width &&
                                    change.height == shown.height);
      if (same_size && change.scale == wl_fixed_from_double(place.scale)) return 0;

      // The others make room, or close up, to the right and below.
      const std::int32_t new_width = LogicalLength(turned ? ModeHeight(change) : ModeWidth(change),
                                                   wl_fixed_to_double(change.scale));
      const std::int32_t new_height = LogicalLength(turned ? ModeWidth(change) : ModeHeight(change),
                                                    wl_fixed_to_double(change.scale));
      const std::vector<OutputRect> places =
          MoveNeighbours(Places(), head->name, new_width, new_height);

      // The head and its modes may go while the compositor answers.
      const std::string name = head->name;
      const std::int32_t device_width = ModeWidth(change);
      const std::int32_t device_height = ModeHeight(change);
      Outcome outcome;
      if (change.mode == nullptr) {
        // An output without a list of modes (a virtual or headless one)
        // takes a size of the client's choice, when the compositor accepts it.
        outcome = impl_->Configure(*head, change, places, true);
        if (outcome == Outcome::kFailed && !impl_->unusable) return IDisplay::kBadMode;
        if (outcome == Outcome::kSucceeded) {
          head = impl_->DisplayHead();  // still there after the test?
          if (head == nullptr) return IDisplay::kChangeFailed;
          Remember(*head, shown, place, restored);
          outcome = impl_->Configure(*head, change, places, false);
        }
      } else {
        Remember(*head, shown, place, restored);
        outcome = impl_->Configure(*head, change, places, false);
      }
      switch (outcome) {
        case Outcome::kSucceeded:
          if (!Settled(name, device_width, device_height, new_width, new_height)) {
            return IDisplay::kChangeFailed;
          }
          if (restored != nullptr) WriteScaleRecord(name, nullptr);
          return 0;
        case Outcome::kCancelled:
          // The outputs changed under us: once more with what they are now.
          if (attempt == 0) continue;
          return IDisplay::kChangeFailed;
        default:
          return IDisplay::kChangeFailed;
      }
    }
  }

  void Broadcast(std::uint32_t /*message*/, std::uintptr_t /*w_param*/,
                 std::intptr_t /*l_param*/) override {
    // The compositor tells its clients of a new mode itself, and Change has
    // waited for the mode to be in force.
  }

  std::string FailureReason() const override {
    if (impl_->unusable) return impl_->last_fault;
    if (!impl_->fault.empty()) return impl_->fault;
    return {};
  }

 private:
  // The interface's scale (in 1/256) nearest to `scale` under which a mode
  // of `width` x `height` on the screen shows the asked logical size, when
  // one of the nearest few does; else simply the nearest.
  static wl_fixed_t FixedScale(double scale, std::int32_t width, std::int32_t height,
                               const ScreenMode& asked) {
    const wl_fixed_t nearest = wl_fixed_from_double(scale);
    for (const int step : {0, -1, 1, -2, 2}) {
      const double candidate = wl_fixed_to_double(nearest + step);
      if (candidate > 0 && LogicalLength(width, candidate) == asked.width &&
          LogicalLength(height, candidate) == asked.height) {
        return nearest + step;
      }
    }
    return nearest;
  }

  static std::int32_t ModeWidth(const Switch& change) {
    return change.mode != nullptr ? change.mode->width : change.width;
  }
  static std::int32_t ModeHeight(const Switch& change) {
    return change.mode != nullptr ? change.mode->height : change.height;
  }

  // The modes that the head offers to choose from. A head that lists its
  // current mode alone is in a custom mode (that is how the compositor shows
  // one), not offering a choice.
  static std::vector<Mode*> Listed(const Head& head) {
    std::vector<Mode*> listed;
    for (Mode* mode : head.modes) {
      if (mode->width > 0 && mode->height > 0) listed.push_back(mode);
    }
    if (listed.size() == 1 && listed.front() == head.current) listed.clear();
    return listed;
  }

  // Picks from `listed` the mode of the `device` size (on the screen) whose
  // rate is closest to the asked one, at the scale already in `change`.
  // Failing that, on a switch at scale 1, a listed mode and a scale of at
  // least 1 that give the asked logical size, the scale closest to 1 first,
  // then the rate. False when there is neither.
  static bool Choose(const Head& head, const std::vector<Mode*>& listed, const Showing& shown,
                     const ScreenMode& device, const ScreenMode& asked, Switch& change) {
    std::vector<ModeOption> options;
    for (const Mode* candidate : listed) {
      options.push_back(
          {OnScreen(candidate->width, candidate->height, candidate->refresh, head.transform),
           candidate == shown.mode});
    }
    if (const auto chosen = ClosestMode(options, {device.width, device.height, asked.rate})) {
      change.mode = listed[*chosen];
      return true;
    }
    if (change.scale != wl_fixed_from_int(1)) return false;
    // Each listed mode with the interface's scale nearest to the one that
    // shows the asked width, when it shows the asked size.
    std::vector<ScaledChoice> candidates;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const ScreenMode& screen = options[i].mode;
      const double exact = wl_fixed_to_double(wl_fixed_from_double(
          static_cast<double>(screen.width) / static_cast<double>(asked.width)));
      if (LogicalLength(static_cast<std::int32_t>(screen.width), exact) == asked.width &&
          LogicalLength(static_cast<std::int32_t>(screen.height), exact) == asked.height) {
        candidates.push_back({i, exact});
      }
    }
    const auto best = PreferredScaled(options, candidates, asked.rate);
    if (!best) return false;
    change.mode = listed[best->mode];
    change.scale = wl_fixed_from_double(best->scale);
    return true;
  }

  // The places of the outputs that are on, as far as the compositor tells.
  std::vector<OutputRect> Places() const {
    std::vector<OutputRect> places;
    for (const Head& head : impl_->heads) {
      const auto shows = impl_->Shows(head);
      if (!shows) continue;
      const Place place = impl_->PlaceOf(head, *shows);
      if (place.known) places.push_back({head.name, place.x, place.y, place.width, place.height});
    }
    return places;
  }

  // Before a switch: the record keeps the mode and scale that it replaces
  // when the scale is not 1, so that the switch back restores both; a
  // switch from scale 1 leaves no entry. The switch back keeps the entry
  // until it has succeeded.
  static void Remember(const Head& head, const Showing& shown, const Place& place,
                       const ScaledMode* restored) {
    if (restored != nullptr) return;
    if (place.scale != 1) {
      const ScaledMode replaced{head.name, shown.width, shown.height, place.scale};
      WriteScaleRecord(head.name, &replaced);
    } else {
      WriteScaleRecord(head.name, nullptr);
    }
  }

  // The compositor describes the new state after its "succeeded": wait for
  // it, briefly, so that the next query sees the mode in force. False, with
  // the reason, when the display then shows another logical size than the
  // one switched to.
  bool Settled(const std::string& name, std::int32_t device_width, std::int32_t device_height,
               std::int32_t width, std::int32_t height) {
    const auto in_force = [&] {
      for (const Head& head : impl_->heads) {
        if (head.name != name) continue;
        const auto shown = impl_->Shows(head);
        return !shown || (shown->width == device_width && shown->height == device_height);
      }
      return true;
    };
    if (impl_->Sync() && !in_force()) impl_->DispatchUntil(in_force, kSettleMs);
    if (impl_->unusable) return false;
    impl_->AskSwayAgain();
    Head* head = impl_->DisplayHead();
    if (head == nullptr) return false;
    const Showing shown = *impl_->Shows(*head);
    const Place place = impl_->PlaceOf(*head, shown);
    if (place.width == width && place.height == height) return true;
    impl_->fault =
        Tr("{1} shows the output \"{2}\" at {3} after switching it to {4}",
           {impl_->Named(), name, std::to_string(place.width) + "x" + std::to_string(place.height),
            std::to_string(width) + "x" + std::to_string(height)});
    return false;
  }

  std::unique_ptr<Impl> impl_;
};

}  // namespace

std::unique_ptr<IDisplay> OpenWlrootsDisplay(std::string& error) {
  error.clear();
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket == nullptr || *socket == '\0') return nullptr;
  std::string reason;
  if (!LoadWaylandLibrary(reason)) {
    error = Tr("cannot talk to the Wayland compositor \"{1}\": {2}", {socket, reason});
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  if (!impl->Connect(socket)) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &kRegistryListener, impl.get());
  // Until the layer is open, faults go to the caller in `error`.
  const auto fail = [&](const std::string& why) {
    error = impl->last_fault.empty() ? why : impl->last_fault;
    return nullptr;
  };
  if (!impl->Sync()) return fail(impl->Said(N_("{1} did not answer")));
  if (impl->manager_name == 0) {
    // Not a compositor of this family: the connection goes to the next one.
    for (Output& output : impl->outputs) wl_output_release(output.proxy);
    impl->outputs.clear();
    wl_registry_destroy(std::exchange(impl->registry, nullptr));
    GiveBackWaylandConnection(std::exchange(impl->display, nullptr));
    return nullptr;
  }

  impl->manager = static_cast<zwlr_output_manager_v1*>(
      wl_registry_bind(impl->registry, impl->manager_name, &zwlr_output_manager_v1_interface,
                       std::min(impl->manager_version, kHighestVersion)));
  zwlr_output_manager_v1_add_listener(impl->manager, &Impl::kManagerListener, impl.get());
  // The heads come with the manager, the outputs' modes with the outputs,
  // all before the answer to one round trip.
  if (!impl->Sync() || impl->done_count == 0)
    return fail(impl->Said(N_("{1} did not list its outputs")));
  if (!impl->ChooseDisplay()) return fail(impl->fault);
  return std::make_unique<WlrootsDisplay>(std::move(impl));
}

}  // namespace liaison
