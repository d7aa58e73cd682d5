#include "platform/mutter/MutterDisplay.h"

#include <systemd/sd-bus.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "display/DisplayModes.h"
#include "platform/Messages.h"
#include "platform/mutter/BusLibrary.h"
#include "platform/mutter/MutterLayout.h"
#include "platform/posix/ScaleRecord.h"

namespace liaison {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kService[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kPath[] = "/org/gnome/Mutter/DisplayConfig";
constexpr char kInterface[] = "org.gnome.Mutter.DisplayConfig";

constexpr std::int16_t kBitsPerPixel = 32;
// ApplyMonitorsConfig's methods: 0 verify, 1 temporary, 2 persistent.
constexpr std::uint32_t kTemporary = 1;

// Every call has a bound: a compositor that hangs must not hang the
// launcher. A mode set on real hardware may take a few seconds.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
constexpr std::uint64_t kApplyTimeoutUsec = 10'000'000;
// How long an accepted change may take to show in the service's state.
constexpr auto kSettleTime = 5s;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees itself.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error); }
  // The bus's own message when there is one, else the system's for `r`.
  std::string Describe(int r) const {
    if (sd_bus_error_is_set(&error)) {
      std::string text = error.message != nullptr ? error.message : "";
      if (text.empty() && error.name != nullptr) text = error.name;
      return text;
    }
    return std::strerror(r < 0 ? -r : r);
  }
};

// --- Reading GetCurrentState's reply ------------------------------------------

// Any failed step of the reading ends it: a negative status goes up.
#define LIAISON_READ(call) \
  do {                     \
    const int r_ = (call); \
    if (r_ < 0) return r_; \
  } while (false)

// Reads every element of the array at the message's place: `read` reads
// one, from inside it. `kind` is the elements' container (a struct or a
// dictionary entry) and `contents` its signature.
template <class Read>
int ReadEach(sd_bus_message* m, char kind, const char* contents, Read read) {
  const std::string element = kind == SD_BUS_TYPE_DICT_ENTRY ? std::string("{") + contents + "}"
                                                             : std::string("(") + contents + ")";
  LIAISON_READ(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, element.c_str()));
  for (;;) {
    const int r = sd_bus_message_enter_container(m, kind, contents);
    if (r < 0) return r;
    if (r == 0) break;
    LIAISON_READ(read());
    LIAISON_READ(sd_bus_message_exit_container(m));
  }
  return sd_bus_message_exit_container(m);
}

// Reads a variant holding a truth value; another type is skipped and reads
// as false.
int ReadBoolVariant(sd_bus_message* m, bool& value) {
  char type = 0;
  const char* contents = nullptr;
  LIAISON_READ(sd_bus_message_peek_type(m, &type, &contents));
  value = false;
  if (type != SD_BUS_TYPE_VARIANT || contents == nullptr || std::strcmp(contents, "b") != 0) {
    return sd_bus_message_skip(m, "v");
  }
  int b = 0;
  LIAISON_READ(sd_bus_message_read(m, "v", "b", &b));
  value = b != 0;
  return 0;
}

int ReadUintVariant(sd_bus_message* m, std::optional<std::uint32_t>& value) {
  char type = 0;
  const char* contents = nullptr;
  LIAISON_READ(sd_bus_message_peek_type(m, &type, &contents));
  if (type != SD_BUS_TYPE_VARIANT || contents == nullptr || std::strcmp(contents, "u") != 0) {
    return sd_bus_message_skip(m, "v");
  }
  std::uint32_t u = 0;
  LIAISON_READ(sd_bus_message_read(m, "v", "u", &u));
  value = u;
  return 0;
}

// A mode's properties (a{sv}): whether it is the current and the preferred one.
int ReadModeProperties(sd_bus_message* m, mutter::Mode& mode) {
  return ReadEach(m, SD_BUS_TYPE_DICT_ENTRY, "sv", [&] {
    const char* key = nullptr;
    LIAISON_READ(sd_bus_message_read(m, "s", &key));
    const std::string_view name = key != nullptr ? key : "";
    if (name == "is-current") return ReadBoolVariant(m, mode.current);
    if (name == "is-preferred") return ReadBoolVariant(m, mode.preferred);
    return sd_bus_message_skip(m, "v");
  });
}

// One monitor: ((ssss) a(siiddada{sv}) a{sv}).
int ReadMonitor(sd_bus_message* m, mutter::Monitor& monitor) {
  const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
  LIAISON_READ(sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial));
  monitor.connector = connector;
  monitor.vendor = vendor;
  monitor.product = product;
  monitor.serial = serial;
  LIAISON_READ(ReadEach(m, SD_BUS_TYPE_STRUCT, "siiddada{sv}", [&] {
    mutter::Mode mode;
    const char* id = nullptr;
    LIAISON_READ(sd_bus_message_read(m, "siidd", &id, &mode.width, &mode.height, &mode.refresh,
                                     &mode.preferred_scale));
    mode.id = id;
    const void* scales = nullptr;
    std::size_t size = 0;
    LIAISON_READ(sd_bus_message_read_array(m, SD_BUS_TYPE_DOUBLE, &scales, &size));
    const auto* first = static_cast<const double*>(scales);
    if (first != nullptr) mode.scales.assign(first, first + size / sizeof(double));
    LIAISON_READ(ReadModeProperties(m, mode));
    monitor.modes.push_back(std::move(mode));
    return 0;
  }));
  return sd_bus_message_skip(m, "a{sv}");
}

// One logical monitor: (iiduba(ssss)a{sv}).
int ReadLogicalMonitor(sd_bus_message* m, mutter::LogicalMonitor& logical) {
  int primary = 0;
  LIAISON_READ(sd_bus_message_read(m, "iidub", &logical.x, &logical.y, &logical.scale,
                                   &logical.transform, &primary));
  logical.primary = primary != 0;
  LIAISON_READ(sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(ssss)"));
  for (;;) {
    const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
    const int r = sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial);
    if (r < 0) return r;
    if (r == 0) break;
    logical.connectors.emplace_back(connector);
  }
  LIAISON_READ(sd_bus_message_exit_container(m));
  return sd_bus_message_skip(m, "a{sv}");
}

int ReadState(sd_bus_message* m, mutter::State& state) {
  LIAISON_READ(sd_bus_message_read(m, "u", &state.serial));

  LIAISON_READ(ReadEach(m, SD_BUS_TYPE_STRUCT, "(ssss)a(siiddada{sv})a{sv}", [&] {
    mutter::Monitor monitor;
    LIAISON_READ(ReadMonitor(m, monitor));
    state.monitors.push_back(std::move(monitor));
    return 0;
  }));

  LIAISON_READ(ReadEach(m, SD_BUS_TYPE_STRUCT, "iiduba(ssss)a{sv}", [&] {
    mutter::LogicalMonitor logical;
    LIAISON_READ(ReadLogicalMonitor(m, logical));
    state.logical_monitors.push_back(std::move(logical));
    return 0;
  }));

  return ReadEach(m, SD_BUS_TYPE_DICT_ENTRY, "sv", [&] {
    const char* key = nullptr;
    LIAISON_READ(sd_bus_message_read(m, "s", &key));
    if (key == nullptr || std::string_view(key) != "layout-mode") {
      return sd_bus_message_skip(m, "v");
    }
    std::optional<std::uint32_t> layout;
    LIAISON_READ(ReadUintVariant(m, layout));
    if (layout == static_cast<std::uint32_t>(mutter::LayoutMode::kPhysical)) {
      state.layout_mode = mutter::LayoutMode::kPhysical;
    }
    return 0;
  });
}

// --- Writing ApplyMonitorsConfig's request -----------------------------------

int AppendConfig(sd_bus_message* m, std::uint32_t serial, const mutter::Config& config) {
  LIAISON_READ(sd_bus_message_append(m, "uu", serial, kTemporary));
  LIAISON_READ(sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(iiduba(ssa{sv}))"));
  for (const mutter::LogicalConfig& logical : config) {
    LIAISON_READ(sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "iiduba(ssa{sv})"));
    LIAISON_READ(sd_bus_message_append(m, "iidub", logical.x, logical.y, logical.scale,
                                       logical.transform, static_cast<int>(logical.primary)));
    LIAISON_READ(sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(ssa{sv})"));
    for (const mutter::Assignment& monitor : logical.monitors) {
      LIAISON_READ(sd_bus_message_append(m, "(ssa{sv})", monitor.connector.c_str(),
                                         monitor.mode_id.c_str(), 0));
    }
    LIAISON_READ(sd_bus_message_close_container(m));
    LIAISON_READ(sd_bus_message_close_container(m));
  }
  LIAISON_READ(sd_bus_message_close_container(m));
  return sd_bus_message_append(m, "a{sv}", 0);
}

#undef LIAISON_READ

// Whether the session names a bus, as sd_bus_open_user looks for one: the
// address in DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in the runtime
// folder. Asked before the library is loaded, which a session without a bus
// does not need.
bool SessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// What the display shows its clients: its size in the layout (logical
// pixels, as mutter measures them) and its mode's rate.
ScreenMode Shown(const mutter::State& state, const mutter::Display& display) {
  const mutter::Size size = mutter::LogicalSizeOf(display, state.layout_mode);
  return {size.width, size.height, ToMillihertz(display.mode->refresh)};
}

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string ScaleText(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

std::uint64_t Microseconds(Clock::duration d) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

}  // namespace

struct MutterDisplay::Impl {
  sd_bus* bus = nullptr;
  sd_bus_slot* changed_slot = nullptr;
  std::uint64_t changes = 0;  // MonitorsChanged signals handled so far
  std::string last_error;

  ~Impl() {
    sd_bus_slot_unref(changed_slot);
    sd_bus_close_unref(bus);
  }

  static int OnMonitorsChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
    ++static_cast<Impl*>(userdata)->changes;
    return 0;
  }
  static int OnMatchInstalled(sd_bus_message*, void*, sd_bus_error*) {
    return 0;  // without the signal, the state is still read until the bound
  }

  bool Fail(std::string reason) {
    last_error = std::move(reason);
    return false;
  }

  // Reads the service's current state.
  bool GetState(mutter::State& state) {
    Message request;
    sd_bus_message* raw = nullptr;
    int r =
        sd_bus_message_new_method_call(bus, &raw, kService, kPath, kInterface, "GetCurrentState");
    request.reset(raw);
    if (r < 0) return Fail(Tr("cannot ask for the monitors: {1}", {std::strerror(-r)}));
    BusError error;
    sd_bus_message* reply_raw = nullptr;
    r = sd_bus_call(bus, request.get(), kCallTimeoutUsec, &error.error, &reply_raw);
    const Message reply(reply_raw);
    if (r < 0)
      return Fail(
          Tr("GNOME's display service did not report its monitors: {1}", {error.Describe(r)}));
    state = mutter::State{};
    r = ReadState(reply.get(), state);
    if (r < 0) {
      return Fail(Tr("GNOME's display service sent a monitor list that cannot be read: {1}",
                     {std::strerror(-r)}));
    }
    return true;
  }

  // Applies `config` temporarily; false with the service's reason when it
  // refuses or does not answer (then `timed_out` is set).
  bool Apply(std::uint32_t serial, const mutter::Config& config, bool* timed_out = nullptr) {
    Message request;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kService, kPath, kInterface,
                                           "ApplyMonitorsConfig");
    request.reset(raw);
    if (r >= 0) r = AppendConfig(request.get(), serial, config);
    if (r < 0) return Fail(Tr("cannot write the monitor layout: {1}", {std::strerror(-r)}));
    BusError error;
    sd_bus_message* reply_raw = nullptr;
    r = sd_bus_call(bus, request.get(), kApplyTimeoutUsec, &error.error, &reply_raw);
    const Message reply(reply_raw);
    if (timed_out != nullptr) *timed_out = r == -ETIMEDOUT;
    // No answer in time, or the service left without one (which the bus
    // reports as no reply): the change may have been made or not.
    if (r == -ETIMEDOUT) {
      return Fail(
          Tr("GNOME's display service did not answer the change: {1}", {error.Describe(r)}));
    }
    if (r < 0)
      return Fail(Tr("GNOME's display service refused the mode: {1}", {error.Describe(r)}));
    return true;
  }

  // Handles the messages that have arrived (the change signals among them).
  bool Dispatch() {
    for (;;) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) return Fail(Tr("the session bus went away: {1}", {std::strerror(-r)}));
      if (r == 0) return true;
    }
  }

  // Waits until the service shows `mode_id` under `scale` on `connector`, at
  // most until `deadline`: reads the state again after each change signal,
  // and once more at the bound. Then the display must show `size` in the
  // layout, else the change failed.
  bool WaitForMode(const std::string& connector, const std::string& mode_id, double scale,
                   const mutter::Size& size, Clock::time_point deadline) {
    for (;;) {
      if (!Dispatch()) return false;
      const std::uint64_t seen = changes;
      mutter::State state;
      if (!GetState(state)) return false;
      const mutter::Monitor* monitor = state.FindMonitor(connector);
      if (monitor == nullptr) return Fail(Tr("the monitor {1} went away", {connector}));
      const mutter::Mode* current = monitor->Current();
      const mutter::LogicalMonitor* logical = nullptr;
      for (const mutter::LogicalMonitor& candidate : state.logical_monitors) {
        for (const std::string& name : candidate.connectors) {
          if (name == connector) logical = &candidate;
        }
      }
      if (current != nullptr && current->id == mode_id && logical != nullptr &&
          mutter::SameScale(logical->scale, scale)) {
        const mutter::Size shown =
            mutter::LogicalSizeOf(*current, logical->transform, logical->scale, state.layout_mode);
        if (shown.width == size.width && shown.height == size.height) return true;
        return Fail(Tr(
            "the monitor {1} shows {2} logical pixels after the switch to {3}",
            {connector, SizeText(shown.width, shown.height), SizeText(size.width, size.height)}));
      }
      if (Clock::now() >= deadline) {
        return Fail(Tr("the monitor {1} did not show the mode {2} at scale {3} in time",
                       {connector, mode_id, ScaleText(scale)}));
      }
      // The state is read again after the next change signal, or at the bound.
      if (!Dispatch()) return false;
      while (changes == seen && Clock::now() < deadline) {
        const int r = sd_bus_wait(bus, Microseconds(deadline - Clock::now()));
        if (r < 0) return Fail(Tr("the session bus went away: {1}", {std::strerror(-r)}));
        if (!Dispatch()) return false;
      }
    }
  }
};

MutterDisplay::MutterDisplay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MutterDisplay::~MutterDisplay() = default;

std::string MutterDisplay::FailureReason() const {
  return impl_->last_error;
}

std::unique_ptr<IDisplay> OpenMutterDisplay(std::string& error) {
  error.clear();
  if (!SessionBusNamed()) return nullptr;
  // Without the library the bus cannot be asked whether this is a GNOME
  // session: the run cannot know which way the monitor's mode is changed.
  std::string problem;
  if (!LoadBusLibrary(problem)) {
    error =
        Tr("{1}; without it Liaison cannot ask the session bus for GNOME's display service, "
           "so it changes nothing and starts nothing",
           {problem});
    return nullptr;
  }
  auto impl = std::make_unique<MutterDisplay::Impl>();
  // The session bus of DBUS_SESSION_BUS_ADDRESS (or the user's bus in the
  // runtime folder). Without one, this is no GNOME session.
  if (sd_bus_open_user(&impl->bus) < 0) {
    impl->bus = nullptr;
    return nullptr;
  }
  sd_bus_set_method_call_timeout(impl->bus, kCallTimeoutUsec);

  BusError bus_error;
  sd_bus_message* reply_raw = nullptr;
  int r = sd_bus_call_method(impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", &bus_error.error, &reply_raw,
                             "s", kService);
  const Message reply(reply_raw);
  int owned = 0;
  if (r < 0 || sd_bus_message_read(reply.get(), "b", &owned) < 0 || !owned) return nullptr;

  mutter::State state;
  if (!impl->GetState(state)) {
    error = impl->last_error;
    return nullptr;
  }
  // The change signal is subscribed to without a round trip: the bus handles
  // the subscription before any later request of this connection.
  r = sd_bus_match_signal_async(impl->bus, &impl->changed_slot, nullptr, kPath, kInterface,
                                "MonitorsChanged", &MutterDisplay::Impl::OnMonitorsChanged,
                                &MutterDisplay::Impl::OnMatchInstalled, impl.get());
  if (r < 0) {
    error = Tr("cannot follow GNOME's monitor changes: {1}", {std::strerror(-r)});
    return nullptr;
  }
  return std::unique_ptr<IDisplay>(new MutterDisplay(std::move(impl)));
}

bool MutterDisplay::QueryCurrent(DISPLAY_MODE& mode) {
  impl_->last_error.clear();
  mutter::State state;
  if (!impl_->GetState(state)) return false;
  const auto display = mutter::FindDisplay(state);
  if (!display) return impl_->Fail(Tr("GNOME shows no monitor that is on"));

  FillQueried(mode, display->monitor->connector, Shown(state, *display), kBitsPerPixel);
  return true;
}

std::int32_t MutterDisplay::Change(const DISPLAY_MODE& wanted, std::uint32_t /*flags*/) {
  Impl& impl = *impl_;
  impl.last_error.clear();
  mutter::State state;
  if (!impl.GetState(state)) return IDisplay::kChangeFailed;
  const auto display = mutter::FindDisplay(state);
  if (!display) {
    impl.Fail(Tr("GNOME shows no monitor that is on"));
    return IDisplay::kChangeFailed;
  }
  if (DepthRefused(wanted, kBitsPerPixel)) {
    impl.Fail(Tr("GNOME shows every mode at 32 bits per pixel"));
    return IDisplay::kBadMode;
  }
  // Sizes in the layout's pixels, which the clients see.
  const ScreenMode asked = Requested(wanted, Shown(state, *display));
  const std::string connector = display->monitor->connector;
  const std::uint32_t transform = display->logical->transform;
  const mutter::LayoutMode layout = state.layout_mode;

  // The switch back to the mode and scale that an earlier switch replaced,
  // when the size asked for is theirs; else the size at scale 1.
  const std::vector<ScaledMode> record = ReadScaleRecord();
  const ScaledMode* restored = ReplacedMode(
      record, connector, static_cast<std::int32_t>(asked.width),
      static_cast<std::int32_t>(asked.height), [&](const ScaledMode& entry) {
        mutter::Mode mode;
        mode.width = entry.width;
        mode.height = entry.height;
        const mutter::Size size = mutter::LogicalSizeOf(mode, transform, entry.scale, layout);
        return LogicalSize{size.width, size.height};
      });
  const auto target = mutter::ChooseTarget(*display, layout, asked, restored);
  if (!target) {
    impl.Fail(Tr("the monitor {1} has no mode that shows {2} logical pixels",
                 {connector, SizeText(asked.width, asked.height)}));
    return IDisplay::kBadMode;
  }
  const mutter::Mode* chosen = &display->monitor->modes[target->mode];
  const double old_scale = display->logical->scale;
  if (chosen->current && mutter::SameScale(target->scale, old_scale)) {
    if (restored != nullptr) WriteScaleRecord(connector, nullptr);
    return 0;
  }

  const auto plan = mutter::PlanChange(state, *display, *chosen, target->scale);
  const auto before = mutter::CurrentConfig(state);
  if (!plan || !before) {
    impl.Fail(Tr("a monitor of GNOME's layout has no current mode"));
    return IDisplay::kChangeFailed;
  }
  // The record keeps the mode and scale that a switch replaces when the
  // scale is not 1, so that the switch back restores both; a switch from
  // scale 1 leaves no entry. The switch back keeps the entry until it has
  // succeeded.
  if (restored == nullptr) {
    if (!mutter::SameScale(old_scale, 1)) {
      const ScaledMode replaced{connector, display->mode->width, display->mode->height, old_scale};
      WriteScaleRecord(connector, &replaced);
    } else {
      WriteScaleRecord(connector, nullptr);
    }
  }
  const std::string mode_id = chosen->id;
  const double scale = target->scale;
  const mutter::Size size = mutter::LogicalSizeOf(*chosen, transform, scale, layout);
  bool timed_out = false;
  if (!impl.Apply(state.serial, *plan, &timed_out) && !timed_out) return IDisplay::kChangeFailed;
  if (!timed_out && impl.WaitForMode(connector, mode_id, scale, size, Clock::now() + kSettleTime)) {
    if (restored != nullptr) WriteScaleRecord(connector, nullptr);
    return 0;
  }

  // A mode that did not show in time must not turn up later with no
  // countdown to take it back: put the layout from before back (each step
  // bounded, and nothing more when the service does not answer).
  const std::string reason = impl.last_error;
  mutter::State after;
  if (impl.GetState(after)) impl.Apply(after.serial, *before);
  impl.last_error = reason;
  return IDisplay::kChangeFailed;
}

void MutterDisplay::Broadcast(std::uint32_t /*message*/, std::uintptr_t /*w_param*/,
                              std::intptr_t /*l_param*/) {
  // Change returns once the service shows the new mode, and the service
  // tells its own clients (Xwayland among them) itself.
}

}  // namespace liaison
