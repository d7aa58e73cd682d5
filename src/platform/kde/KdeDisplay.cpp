#include "platform/kde/KdeDisplay.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

#include "display/DisplayModes.h"
#include "display/OutputLayout.h"
#include "kde-output-device-v2-client.h"
#include "kde-output-management-v2-client.h"
#include "kde-output-order-v1-client.h"
#include "platform/Messages.h"
#include "platform/posix/ScaleRecord.h"
#include "platform/wlroots/WaylandConnection.h"
#include "platform/wlroots/WaylandLibrary.h"
#include "platform/wlroots/WaylandSession.h"

namespace liaison {

namespace {

// The compositor's format: 8 bits per colour and 8 of padding or alpha.
constexpr std::int16_t kBitsPerPixel = 32;
// The newest versions of the interfaces that this layer knows.
constexpr std::uint32_t kDeviceVersion = 2;      // names the device
constexpr std::uint32_t kManagementVersion = 3;  // set_priority, unused
// How long the compositor may take to apply a configuration (a question
// has WaylandConnection::kAnswerMs): a monitor's mode set can take seconds.
constexpr int kApplyMs = 15000;

// The interfaces whose requests this layer sends, for the library loader.
const wl_interface* const kInterfaces[] = {
    &kde_output_device_v2_interface,     &kde_output_device_mode_v2_interface,
    &kde_output_management_v2_interface, &kde_output_configuration_v2_interface,
    &kde_output_order_v1_interface,
};

// kde_output_device_v2 transforms that turn the picture a quarter.
bool QuarterTurn(std::int32_t transform) {
  return (transform & 1) != 0;
}

struct Device;

struct Impl;

struct Mode {
  Impl* owner = nullptr;
  kde_output_device_mode_v2* proxy = nullptr;
  Device* device = nullptr;
  std::int32_t width = 0;  // the device's pixels
  std::int32_t height = 0;
  std::int32_t refresh = 0;  // millihertz; 0 when the mode has no fixed rate
};

struct Device {
  Impl* owner = nullptr;
  kde_output_device_v2* proxy = nullptr;
  std::uint32_t global = 0;  // the registry's name of the global
  std::string name;
  bool enabled = false;
  Mode* current = nullptr;
  std::vector<Mode*> modes;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t transform = 0;
  double scale = 1;
};

// What a device shows: its mode on the screen, in the device's pixels and
// in logical ones, and where it stands.
struct Showing {
  Mode* mode;
  ScreenMode screen;   // the device's pixels, after any quarter turn
  std::int32_t width;  // logical
  std::int32_t height;
};

// What the compositor said of a configuration.
enum class Outcome { kPending, kApplied, kFailed };

struct Impl : WaylandConnection {
  wl_registry* registry = nullptr;
  kde_output_management_v2* management = nullptr;
  kde_output_order_v1* order_proxy = nullptr;
  std::list<Device> devices;  // in the registry's order
  std::list<Mode> modes;
  std::vector<std::string> order;    // Plasma's order of outputs, the primary first
  std::vector<std::string> listing;  // the order being sent
  std::string fault;                 // why the last call failed, when it can be said
  // The output that is "the display", chosen once when the layer opens.
  std::string display_name;

  ~Impl() {
    if (display == nullptr) return;
    // The compositor drops our objects with the connection; ours go here.
    for (Mode& mode : modes) kde_output_device_mode_v2_destroy(mode.proxy);
    for (Device& device : devices) kde_output_device_v2_destroy(device.proxy);
    if (order_proxy != nullptr) kde_output_order_v1_destroy(order_proxy);
    if (management != nullptr) kde_output_management_v2_destroy(management);
    if (registry != nullptr) wl_registry_destroy(registry);
  }

  // What `device` shows, or nothing when it is off or has no mode of a size.
  static std::optional<Showing> Shows(const Device& device) {
    const Mode* mode = device.current;
    if (!device.enabled || mode == nullptr || mode->width <= 0 || mode->height <= 0) {
      return std::nullopt;
    }
    const bool turned = QuarterTurn(device.transform);
    const ScreenMode screen{turned ? mode->height : mode->width,
                            turned ? mode->width : mode->height, mode->refresh};
    return Showing{device.current, screen,
                   LogicalLength(static_cast<std::int32_t>(screen.width), device.scale),
                   LogicalLength(static_cast<std::int32_t>(screen.height), device.scale)};
  }

  Device* Find(const std::string& name) {
    for (Device& device : devices) {
      if (device.name == name) return &device;
    }
    return nullptr;
  }

  // The device that stands for "the display", when it is there and on;
  // else null, with the reason in `fault`.
  Device* DisplayDevice() {
    Device* device = Find(display_name);
    if (device == nullptr) {
      fault = Said(N_("{1} no longer has the output \"{2}\""), display_name);
    } else if (!Shows(*device)) {
      fault = Said(N_("{1} has turned the output \"{2}\" off"), display_name);
      device = nullptr;
    }
    return device;
  }

  // Chooses the display: the first output in Plasma's order that is on,
  // else the first device that is on. False, with the reason in `fault`,
  // when there is none.
  bool ChooseDisplay() {
    for (const std::string& name : order) {
      const Device* device = Find(name);
      if (device != nullptr && Shows(*device)) {
        display_name = name;
        return true;
      }
    }
    for (const Device& device : devices) {
      if (!device.name.empty() && Shows(device)) {
        display_name = device.name;
        return true;
      }
    }
    fault = Said(N_("{1} lists no enabled output"));
    return false;
  }

  // The places and logical sizes of the devices that are on.
  std::vector<OutputRect> Places() const {
    std::vector<OutputRect> places;
    for (const Device& device : devices) {
      if (const auto shown = Shows(device)) {
        places.push_back({device.name, device.x, device.y, shown->width, shown->height});
      }
    }
    return places;
  }

  void ForgetMode(Mode* mode) {
    if (Device* device = mode->device) {
      std::erase(device->modes, mode);
      if (device->current == mode) device->current = nullptr;
    }
    kde_output_device_mode_v2_destroy(mode->proxy);
    modes.remove_if([mode](const Mode& m) { return &m == mode; });
  }

  void AddDevice(std::uint32_t global, std::uint32_t version);
  void RemoveDevice(std::uint32_t global);

  // Applies one configuration: `target` takes `mode` at `scale`, the
  // outputs of `places` that moved stand where it says. Waits for the
  // compositor's answer, for the target's removal or for the bound.
  Outcome Configure(Device& target, Mode& mode, wl_fixed_t scale,
                    const std::vector<OutputRect>& places);

  static const kde_output_device_v2_listener kDeviceListener;
  static const kde_output_device_mode_v2_listener kModeListener;
  static const kde_output_order_v1_listener kOrderListener;
  static const wl_registry_listener kRegistryListener;
};

// --- The compositor's events ---------------------------------------------------

const kde_output_device_mode_v2_listener Impl::kModeListener = {
    .size =
        [](void* data, kde_output_device_mode_v2*, std::int32_t width, std::int32_t height) {
          auto* mode = static_cast<Mode*>(data);
          mode->width = width;
          mode->height = height;
        },
    .refresh = [](void* data, kde_output_device_mode_v2*,
                  std::int32_t refresh) { static_cast<Mode*>(data)->refresh = refresh; },
    .preferred = [](void*, kde_output_device_mode_v2*) {},
    .removed =
        [](void* data, kde_output_device_mode_v2*) {
          auto* mode = static_cast<Mode*>(data);
          mode->owner->ForgetMode(mode);
        },
};

const kde_output_device_v2_listener Impl::kDeviceListener = {
    .geometry =
        [](void* data, kde_output_device_v2*, std::int32_t x, std::int32_t y, std::int32_t,
           std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
          auto* device = static_cast<Device*>(data);
          device->x = x;
          device->y = y;
          device->transform = transform;
        },
    .current_mode =
        [](void* data, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
          auto* device = static_cast<Device*>(data);
          device->current = nullptr;
          for (Mode* mode : device->modes) {
            if (mode->proxy == proxy) device->current = mode;
          }
        },
    .mode =
        [](void* data, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
          auto* device = static_cast<Device*>(data);
          Mode& mode = device->owner->modes.emplace_back();
          mode.owner = device->owner;
          mode.proxy = proxy;
          mode.device = device;
          device->modes.push_back(&mode);
          kde_output_device_mode_v2_add_listener(proxy, &kModeListener, &mode);
        },
    .done = [](void*, kde_output_device_v2*) {},
    .scale =
        [](void* data, kde_output_device_v2*, wl_fixed_t factor) {
          static_cast<Device*>(data)->scale = wl_fixed_to_double(factor);
        },
    .edid = [](void*, kde_output_device_v2*, const char*) {},
    .enabled = [](void* data, kde_output_device_v2*,
                  std::int32_t enabled) { static_cast<Device*>(data)->enabled = enabled != 0; },
    .uuid = [](void*, kde_output_device_v2*, const char*) {},
    .serial_number = [](void*, kde_output_device_v2*, const char*) {},
    .eisa_id = [](void*, kde_output_device_v2*, const char*) {},
    .capabilities = [](void*, kde_output_device_v2*, std::uint32_t) {},
    .overscan = [](void*, kde_output_device_v2*, std::uint32_t) {},
    .vrr_policy = [](void*, kde_output_device_v2*, std::uint32_t) {},
    .rgb_range = [](void*, kde_output_device_v2*, std::uint32_t) {},
    .name = [](void* data, kde_output_device_v2*,
               const char* name) { static_cast<Device*>(data)->name = name ? name : ""; },
};

const kde_output_order_v1_listener Impl::kOrderListener = {
    .output =
        [](void* data, kde_output_order_v1*, const char* name) {
          static_cast<Impl*>(data)->listing.emplace_back(name ? name : "");
        },
    .done =
        [](void* data, kde_output_order_v1*) {
          auto* impl = static_cast<Impl*>(data);
          impl->order = std::move(impl->listing);
          impl->listing.clear();
        },
};

void Impl::AddDevice(std::uint32_t global, std::uint32_t version) {
  // Version 2 names the device, as Plasma's order names the outputs.
  if (version < 2) return;
  Device& device = devices.emplace_back();
  device.owner = this;
  device.global = global;
  device.proxy = static_cast<kde_output_device_v2*>(wl_registry_bind(
      registry, global, &kde_output_device_v2_interface, std::min(version, kDeviceVersion)));
  kde_output_device_v2_add_listener(device.proxy, &kDeviceListener, &device);
}

void Impl::RemoveDevice(std::uint32_t global) {
  for (auto it = devices.begin(); it != devices.end(); ++it) {
    if (it->global != global) continue;
    for (Mode* mode : it->modes) mode->device = nullptr;
    kde_output_device_v2_destroy(it->proxy);
    devices.erase(it);
    return;
  }
}

const wl_registry_listener Impl::kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          auto* impl = static_cast<Impl*>(data);
          if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0) {
            impl->AddDevice(name, version);
          } else if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0 &&
                     impl->management == nullptr) {
            impl->management = static_cast<kde_output_management_v2*>(
                wl_registry_bind(registry, name, &kde_output_management_v2_interface,
                                 std::min(version, kManagementVersion)));
          } else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 &&
                     impl->order_proxy == nullptr) {
            impl->order_proxy = static_cast<kde_output_order_v1*>(
                wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1));
            kde_output_order_v1_add_listener(impl->order_proxy, &kOrderListener, impl);
          }
        },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { static_cast<Impl*>(data)->RemoveDevice(name); },
};

Outcome Impl::Configure(Device& target, Mode& mode, wl_fixed_t scale,
                        const std::vector<OutputRect>& places) {
  if (unusable || management == nullptr) return Outcome::kFailed;
  Outcome outcome = Outcome::kPending;
  static constexpr kde_output_configuration_v2_listener kListener = {
      .applied =
          [](void* data, kde_output_configuration_v2*) {
            *static_cast<Outcome*>(data) = Outcome::kApplied;
          },
      .failed =
          [](void* data, kde_output_configuration_v2*) {
            *static_cast<Outcome*>(data) = Outcome::kFailed;
          },
  };
  kde_output_configuration_v2* configuration =
      kde_output_management_v2_create_configuration(management);
  kde_output_configuration_v2_add_listener(configuration, &kListener, &outcome);
  kde_output_configuration_v2_mode(configuration, target.proxy, mode.proxy);
  kde_output_configuration_v2_scale(configuration, target.proxy, scale);
  // The others keep their modes and scales; those that move are placed.
  for (const OutputRect& place : places) {
    const Device* device = Find(place.name);
    if (device != nullptr && (device->x != place.x || device->y != place.y)) {
      kde_output_configuration_v2_position(configuration, device->proxy, place.x, place.y);
    }
  }
  kde_output_configuration_v2_apply(configuration);
  const std::string name = target.name;
  bool gone = false;
  DispatchUntil(
      [&] {
        gone = Find(name) == nullptr;
        return outcome != Outcome::kPending || gone;
      },
      kApplyMs);
  kde_output_configuration_v2_destroy(configuration);
  wl_display_flush(display);
  if (outcome == Outcome::kFailed)
    fault = Said(N_("{1} refused to switch the output \"{2}\""), name);
  if (outcome == Outcome::kPending && gone) {
    fault = Said(N_("{1} no longer has the output \"{2}\""), name);
  }
  return outcome == Outcome::kPending ? Outcome::kFailed : outcome;
}

// --- The layer -------------------------------------------------------------------

class KdeDisplay final : public IDisplay {
 public:
  explicit KdeDisplay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

  bool QueryCurrent(DISPLAY_MODE& mode) override {
    impl_->fault.clear();
    if (!impl_->CatchUp()) return false;
    const Device* device = impl_->DisplayDevice();
    if (device == nullptr) return false;
    const Showing shown = *Impl::Shows(*device);
    FillQueried(mode, device->name, {shown.width, shown.height, shown.screen.rate}, kBitsPerPixel);
    return true;
  }

  std::int32_t Change(const DISPLAY_MODE& wanted, std::uint32_t /*flags*/) override {
    // The flags can only ask to record the mode as the display's setting:
    // KWin keeps what it applies for the next session by itself.
    impl_->fault.clear();
    if (!impl_->Sync()) return IDisplay::kChangeFailed;
    Device* device = impl_->DisplayDevice();
    if (device == nullptr) return IDisplay::kChangeFailed;
    const Showing shown = *Impl::Shows(*device);
    if (DepthRefused(wanted, kBitsPerPixel)) return IDisplay::kBadMode;
    // Sizes on the screen in logical pixels, which clients see; the
    // device's modes count in its own pixels, which a quarter turn swaps.
    const ScreenMode asked = Requested(wanted, {shown.width, shown.height, shown.screen.rate});
    if (asked.width <= 0 || asked.height <= 0 || asked.width > INT32_MAX ||
        asked.height > INT32_MAX) {
      return IDisplay::kBadMode;
    }
    const bool turned = QuarterTurn(device->transform);

    // The switch back to the mode and scale that an earlier switch
    // replaced, when the size asked for is theirs; else the size at scale 1.
    const std::vector<ScaledMode> record = ReadScaleRecord();
    const ScaledMode* restored = ReplacedMode(
        record, device->name, static_cast<std::int32_t>(asked.width),
        static_cast<std::int32_t>(asked.height), [&](const ScaledMode& entry) {
          const std::int32_t w = turned ? entry.height : entry.width;
          const std::int32_t h = turned ? entry.width : entry.height;
          return LogicalSize{LogicalLength(w, entry.scale), LogicalLength(h, entry.scale)};
        });
    ScreenMode size = asked;  // on the screen, in the device's pixels
    double scale = 1;
    if (restored != nullptr) {
      size.width = turned ? restored->height : restored->width;
      size.height = turned ? restored->width : restored->height;
      scale = restored->scale;
    }
    std::vector<ModeOption> options;
    for (const Mode* mode : device->modes) {
      const ScreenMode screen{turned ? mode->height : mode->width,
                              turned ? mode->width : mode->height, mode->refresh};
      options.push_back({screen, mode == shown.mode});
    }
    auto chosen = ClosestMode(options, {size.width, size.height, asked.rate});
    if (!chosen && restored != nullptr) {
      // The recorded mode is no longer listed: the asked size at scale 1.
      restored = nullptr;
      scale = 1;
      chosen = ClosestMode(options, {asked.width, asked.height, asked.rate});
    }
    if (!chosen) return IDisplay::kBadMode;
    Mode* mode = device->modes[*chosen];
    const wl_fixed_t fixed_scale = wl_fixed_from_double(scale);
    if (mode == shown.mode && fixed_scale == wl_fixed_from_double(device->scale)) return 0;

    // The others make room, or close up, to the right and below.
    const double new_scale = wl_fixed_to_double(fixed_scale);
    const auto new_width =
        LogicalLength(static_cast<std::int32_t>(options[*chosen].mode.width), new_scale);
    const auto new_height =
        LogicalLength(static_cast<std::int32_t>(options[*chosen].mode.height), new_scale);
    const std::vector<OutputRect> places =
        MoveNeighbours(impl_->Places(), device->name, new_width, new_height);

    const std::string name = device->name;
    Remember(*device, shown, restored);
    if (impl_->Configure(*device, *mode, fixed_scale, places) != Outcome::kApplied) {
      return IDisplay::kChangeFailed;
    }
    // The devices' new state comes before "applied"; a round trip more
    // takes what the compositor sends just after it.
    if (!impl_->Sync()) return IDisplay::kChangeFailed;
    device = impl_->DisplayDevice();
    if (device == nullptr) return IDisplay::kChangeFailed;
    const Showing now = *Impl::Shows(*device);
    if (now.width != new_width || now.height != new_height) {
      impl_->fault =
          impl_->Said(N_("{1} shows the output \"{2}\" at {3} after switching it to {4}"), name,
                      std::to_string(now.width) + "x" + std::to_string(now.height),
                      std::to_string(new_width) + "x" + std::to_string(new_height));
      return IDisplay::kChangeFailed;
    }
    if (restored != nullptr) WriteScaleRecord(name, nullptr);
    return 0;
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
  // Before a switch: the record keeps the mode and scale that it replaces
  // when the scale is not 1, so that the switch back restores both; a
  // switch from scale 1 leaves no entry. The switch back keeps the entry
  // until it has succeeded.
  static void Remember(const Device& device, const Showing& shown, const ScaledMode* restored) {
    if (restored != nullptr) return;
    if (device.scale != 1) {
      const ScaledMode replaced{device.name, shown.mode->width, shown.mode->height, device.scale};
      WriteScaleRecord(device.name, &replaced);
    } else {
      WriteScaleRecord(device.name, nullptr);
    }
  }

  std::unique_ptr<Impl> impl_;
};

}  // namespace

std::unique_ptr<IDisplay> OpenKdeDisplay(std::string& error) {
  error.clear();
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket == nullptr || *socket == '\0') return nullptr;
  std::string reason;
  if (!LoadWaylandLibrary(reason)) {
    error = Tr("cannot talk to the Wayland compositor \"{1}\": {2}", {socket, reason});
    return nullptr;
  }
  // The globals that an earlier layer listed tell whether this is KWin
  // without asking the compositor again; the connection is then not needed.
  if (WaylandGlobalsListed() && !WaylandGlobalOffered(kde_output_management_v2_interface.name)) {
    if (wl_display* unused = TakeWaylandConnection()) wl_display_disconnect(unused);
    return nullptr;
  }
  AddWaylandInterfaces(kInterfaces, static_cast<int>(std::size(kInterfaces)));
  auto impl = std::make_unique<Impl>();
  if (!impl->Connect(socket)) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &Impl::kRegistryListener, impl.get());
  // Until the layer is open, faults go to the caller in `error`.
  const auto fail = [&](const std::string& why) {
    error = impl->last_fault.empty() ? why : impl->last_fault;
    return nullptr;
  };
  if (!impl->Sync()) return fail(impl->Said(N_("{1} did not answer")));
  if (impl->management == nullptr) return nullptr;  // not KWin
  // The devices describe themselves, and Plasma's order comes, once bound:
  // all before the answer to one round trip.
  if (!impl->Sync()) return fail(impl->Said(N_("{1} did not describe its outputs")));
  if (!impl->ChooseDisplay()) return fail(impl->fault);
  return std::make_unique<KdeDisplay>(std::move(impl));
}

}  // namespace liaison
