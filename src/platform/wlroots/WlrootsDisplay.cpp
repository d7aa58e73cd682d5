#include "platform/wlroots/WlrootsDisplay.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "display/DisplayModes.h"
#include "platform/wlroots/WaylandLibrary.h"
#include "platform/wlroots/WaylandSession.h"
#include "wlr-output-management-unstable-v1-client.h"

namespace liaison {

namespace {

// The compositor's format: 8 bits per colour and 8 of padding or alpha.
constexpr std::int16_t kBitsPerPixel = 32;
// The newest version of the interface that this layer knows.
constexpr std::uint32_t kHighestVersion = 4;
// How long a compositor may take to answer a question...
constexpr int kAnswerMs = 5000;
// ...and to apply a configuration: a monitor's mode set can take seconds.
constexpr int kApplyMs = 15000;
// How long the new state may follow the compositor's "succeeded".
constexpr int kSettleMs = 1000;

using Clock = std::chrono::steady_clock;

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
};

// What an output shows: its mode's size in the device's pixels and rate,
// and the listed mode when it is one.
struct Showing {
  std::int32_t width;
  std::int32_t height;
  std::int32_t refresh;
  Mode* mode;  // null for a custom mode
};

// What the compositor said of a configuration.
enum class Outcome { kPending, kSucceeded, kFailed, kCancelled };

struct Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zwlr_output_manager_v1* manager = nullptr;
  std::uint32_t manager_name = 0;
  std::uint32_t manager_version = 0;
  std::uint32_t serial = 0;
  unsigned done_count = 0;  // manager "done" events so far
  std::list<Head> heads;    // in the compositor's order
  std::list<Mode> modes;
  std::list<Output> outputs;
  std::string socket;      // WAYLAND_DISPLAY, for reports
  bool unusable = false;   // the connection broke or the compositor stopped answering
  std::string last_fault;  // why it is unusable

  ~Impl() {
    if (display == nullptr) return;
    // The compositor drops our objects with the connection; ours go here.
    for (Mode& mode : modes) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(mode.proxy));
    for (Head& head : heads) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(head.proxy));
    for (Output& output : outputs) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(output.proxy));
    if (manager != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    if (registry != nullptr) wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }

  std::string Named() const { return "the Wayland compositor \"" + socket + "\""; }

  // Keeps the first reason why the compositor can no longer be used.
  bool GiveUp(const std::string& why) {
    if (!unusable) last_fault = why;
    unusable = true;
    return false;
  }

  bool Broken() {
    const int code = wl_display_get_error(display);
    if (code == 0) return GiveUp("closed the connection");
    return GiveUp(std::string("closed the connection (") + std::strerror(code) + ")");
  }

  // Handles the compositor's events until `reached` holds, for at most
  // `timeout_ms`. False when the time ran out or the connection broke.
  bool DispatchUntil(const std::function<bool()>& reached, int timeout_ms) {
    if (unusable) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto remaining = [&] {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      return static_cast<int>(std::max<long long>(0, left));
    };
    const int fd = wl_display_get_fd(display);
    while (!reached()) {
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
          return GiveUp("took no more requests");
        }
      }
      pollfd in{fd, POLLIN, 0};
      const int ready = poll(&in, 1, remaining());
      if (ready <= 0) {
        wl_display_cancel_read(display);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Broken();
        return GiveUp("did not answer within " + std::to_string(timeout_ms / 1000) + " s");
      }
      if (wl_display_read_events(display) < 0) return Broken();
      if (wl_display_dispatch_pending(display) < 0) return Broken();
    }
    return true;
  }

  // A round trip: every event that the compositor sent before it is handled.
  bool Sync() {
    if (unusable) return false;
    bool answered = false;
    static constexpr wl_callback_listener kListener = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kListener, &answered);
    const bool ok = DispatchUntil([&] { return answered; }, kAnswerMs);
    wl_callback_destroy(callback);
    return ok;
  }

  // Handles the events that the compositor has already sent, without
  // waiting for more. The compositor tells its clients of every change as it
  // makes it (and Change waits for the account of its own), so the state
  // read here is the compositor's as far as it has said.
  bool CatchUp() {
    if (unusable) return false;
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return Broken();
    }
    pollfd in{wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&in, 1, 0);
    if (ready > 0) {
      if (wl_display_read_events(display) < 0) return Broken();
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return Broken();
    return !unusable;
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

  // The output that stands for "the display": the first one in the
  // compositor's list that is on.
  Head* DisplayHead() {
    for (Head& head : heads) {
      if (Shows(head)) return &head;
    }
    return nullptr;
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
  // takes `mode`, or the custom size when `mode` is null, and every other
  // head stays as it is.
  Outcome Configure(Head& target, Mode* mode, std::int32_t width, std::int32_t height,
                    std::int32_t refresh, bool test_only);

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
    .position = [](void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {},
    .transform = [](void* data, zwlr_output_head_v1*,
                    std::int32_t transform) { static_cast<Head*>(data)->transform = transform; },
    .scale = [](void*, zwlr_output_head_v1*, wl_fixed_t) {},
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
          impl->GiveUp("stopped its output management");
        },
};

Outcome Impl::Configure(Head& target, Mode* mode, std::int32_t width, std::int32_t height,
                        std::int32_t refresh, bool test_only) {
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
    if (&head == &target) {
      if (mode != nullptr) {
        zwlr_output_configuration_head_v1_set_mode(setting, mode->proxy);
      } else {
        zwlr_output_configuration_head_v1_set_custom_mode(setting, width, height, refresh);
      }
    } else if (shows->mode == nullptr) {
      // A custom mode that the compositor may not carry over by itself.
      zwlr_output_configuration_head_v1_set_custom_mode(setting, shows->width, shows->height,
                                                        shows->refresh);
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
    .scale = [](void*, wl_output*, std::int32_t) {},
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
    if (!impl_->CatchUp()) return false;
    const Head* head = impl_->DisplayHead();
    if (head == nullptr) return false;
    const Showing shown = *impl_->Shows(*head);
    FillQueried(mode, head->name,
                OnScreen(shown.width, shown.height, shown.refresh, head->transform), kBitsPerPixel);
    return true;
  }

  std::int32_t Change(const DISPLAY_MODE& wanted, std::uint32_t /*flags*/) override {
    // The flags can only ask to record the mode as the display's setting:
    // the compositor's own configuration decides what its next session uses.
    for (int attempt = 0;; ++attempt) {
      if (!impl_->Sync()) return IDisplay::kChangeFailed;
      Head* head = impl_->DisplayHead();
      if (head == nullptr) return IDisplay::kChangeFailed;
      const Showing shown = *impl_->Shows(*head);
      if (DepthRefused(wanted, kBitsPerPixel)) return IDisplay::kBadMode;
      // Sizes on the screen; the compositor's modes count in the device's
      // pixels, which a quarter turn swaps.
      const ScreenMode asked =
          Requested(wanted, OnScreen(shown.width, shown.height, shown.refresh, head->transform));
      if (asked.width <= 0 || asked.height <= 0 || asked.width > INT32_MAX ||
          asked.height > INT32_MAX) {
        return IDisplay::kBadMode;
      }
      const bool turned = QuarterTurn(head->transform);
      const auto device_width = static_cast<std::int32_t>(turned ? asked.height : asked.width);
      const auto device_height = static_cast<std::int32_t>(turned ? asked.width : asked.height);

      Outcome outcome;
      const std::vector<Mode*> listed = Listed(*head);
      if (!listed.empty()) {
        std::vector<ModeOption> options;
        for (const Mode* candidate : listed) {
          options.push_back(
              {OnScreen(candidate->width, candidate->height, candidate->refresh, head->transform),
               candidate == shown.mode});
        }
        const auto chosen = ClosestMode(options, asked);
        if (!chosen) return IDisplay::kBadMode;
        if (listed[*chosen] == shown.mode) return 0;
        outcome = impl_->Configure(*head, listed[*chosen], 0, 0, 0, false);
      } else {
        // An output without a list of modes (a virtual or headless one)
        // takes a size of the client's choice, when the compositor accepts it.
        if (device_width == shown.width && device_height == shown.height) return 0;
        const auto refresh =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(asked.rate, 0, INT32_MAX));
        outcome = impl_->Configure(*head, nullptr, device_width, device_height, refresh, true);
        if (outcome == Outcome::kFailed && !impl_->unusable) return IDisplay::kBadMode;
        if (outcome == Outcome::kSucceeded) {
          outcome = impl_->Configure(*head, nullptr, device_width, device_height, refresh, false);
        }
      }
      switch (outcome) {
        case Outcome::kSucceeded:
          Settle(*head, device_width, device_height);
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
    if (!impl_->unusable) return {};
    return impl_->Named() + " " + impl_->last_fault;
  }

 private:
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

  // The compositor describes the new state after its "succeeded": wait for
  // it, briefly, so that the next query sees the mode in force.
  void Settle(const Head& target, std::int32_t device_width, std::int32_t device_height) {
    const std::string name = target.name;  // the head may go meanwhile
    const auto in_force = [&] {
      for (const Head& head : impl_->heads) {
        if (head.name != name) continue;
        const auto shown = impl_->Shows(head);
        return !shown || (shown->width == device_width && shown->height == device_height);
      }
      return true;
    };
    if (!impl_->Sync() || in_force()) return;
    impl_->DispatchUntil(in_force, kSettleMs);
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
    error = std::string("cannot talk to the Wayland compositor \"") + socket + "\": " + reason;
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->socket = socket;
  impl->display = TakeWaylandConnection();
  if (impl->display == nullptr) impl->display = wl_display_connect(nullptr);
  if (impl->display == nullptr) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &kRegistryListener, impl.get());
  // Until the layer is open, faults go to the caller in `error`.
  const auto fail = [&](const std::string& why) {
    error = impl->Named() + " " + (impl->last_fault.empty() ? why : impl->last_fault);
    return nullptr;
  };
  if (!impl->Sync()) return fail("did not answer");
  if (impl->manager_name == 0) return nullptr;  // not a compositor of this family

  impl->manager = static_cast<zwlr_output_manager_v1*>(
      wl_registry_bind(impl->registry, impl->manager_name, &zwlr_output_manager_v1_interface,
                       std::min(impl->manager_version, kHighestVersion)));
  zwlr_output_manager_v1_add_listener(impl->manager, &Impl::kManagerListener, impl.get());
  // The heads come with the manager, the outputs' modes with the outputs,
  // all before the answer to one round trip.
  if (!impl->Sync() || impl->done_count == 0) return fail("did not list its outputs");
  if (impl->DisplayHead() == nullptr) return fail("lists no enabled output");
  return std::make_unique<WlrootsDisplay>(std::move(impl));
}

}  // namespace liaison
