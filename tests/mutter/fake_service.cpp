// A stand-in for GNOME's display configuration service, for the faults that
// a real mutter cannot be made to show on cue: a refused, lost, late or
// unanswered change, a monitor unplugged by the change, a service that dies
// while it is asked. It takes the service's name on the session bus, shows
// one monitor FAKE1 with the modes 800x600@60 (current) and 1024x768@60,
// and follows the behaviour named on its command line when asked to apply a
// configuration:
//   accept   shows the asked mode at once and signals MonitorsChanged
//   late     answers at once, shows the mode and signals it 1 s later
//   lost     answers at once and never shows the mode
//   refuse   answers with an error
//   hang     never answers
//   vanish   ends without answering
//   unplug   answers, then shows no monitor at all
//   dark     shows no monitor from the start
//   refuse_scale  measures its layout in logical pixels, shows the monitor
//            at scale 2, and refuses with an error any configuration that
//            asks for another scale
// Every configuration it is asked to apply is logged to the standard output
// as "apply CONNECTOR MODE METHOD", and "ready" once it owns the name.
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Service {
  std::string behaviour;
  std::string current = "800x600@60.000";
  double scale = 1;          // the logical monitor's
  std::uint32_t layout = 2;  // physical
  bool unplugged = false;
  std::string pending;  // a mode to show at `due`
  Clock::time_point due{};
  std::vector<sd_bus_message*> unanswered;
  sd_bus* bus = nullptr;
};

int AppendMode(sd_bus_message* m, const char* id, int width, int height, bool current) {
  int r = sd_bus_message_open_container(m, 'r', "siiddada{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "siidd", id, width, height, 60.0, 1.0);
  if (r >= 0) r = sd_bus_message_append(m, "ad", 2, 1.0, 2.0);
  if (r >= 0) {
    r = current ? sd_bus_message_append(m, "a{sv}", 1, "is-current", "b", 1)
                : sd_bus_message_append(m, "a{sv}", 0);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int GetCurrentState(sd_bus_message* call, void* data, sd_bus_error*) {
  auto& service = *static_cast<Service*>(data);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "u", 7u);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "((ssss)a(siiddada{sv})a{sv})");
  if (r >= 0 && !service.unplugged) {
    r = sd_bus_message_open_container(reply, 'r', "(ssss)a(siiddada{sv})a{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "(ssss)", "FAKE1", "Fake", "Monitor", "1");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(siiddada{sv})");
    if (r >= 0) r = AppendMode(reply, "1024x768@60.000", 1024, 768, service.current[0] == '1');
    if (r >= 0) r = AppendMode(reply, "800x600@60.000", 800, 600, service.current[0] == '8');
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_append(reply, "a{sv}", 0);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(iiduba(ssss)a{sv})");
  if (r >= 0 && !service.unplugged) {
    r = sd_bus_message_append(reply, "(iiduba(ssss)a{sv})", 0, 0, service.scale, 0u, 1, 1, "FAKE1",
                              "Fake", "Monitor", "1", 0);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_append(reply, "a{sv}", 1, "layout-mode", "u", service.layout);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

void Changed(Service& service) {
  sd_bus_emit_signal(service.bus, "/org/gnome/Mutter/DisplayConfig",
                     "org.gnome.Mutter.DisplayConfig", "MonitorsChanged", "");
}

int Apply(sd_bus_message* call, void* data, sd_bus_error* error) {
  auto& service = *static_cast<Service*>(data);
  std::uint32_t serial = 0, method = 0;
  int r = sd_bus_message_read(call, "uu", &serial, &method);
  std::string mode;
  double asked_scale = 0;
  if (r >= 0) r = sd_bus_message_enter_container(call, 'a', "(iiduba(ssa{sv}))");
  while (r >= 0 && sd_bus_message_enter_container(call, 'r', "iiduba(ssa{sv})") > 0) {
    std::int32_t x = 0, y = 0;
    double scale = 0;
    std::uint32_t transform = 0;
    int primary = 0;
    r = sd_bus_message_read(call, "iidub", &x, &y, &scale, &transform, &primary);
    asked_scale = scale;
    if (r >= 0) r = sd_bus_message_enter_container(call, 'a', "(ssa{sv})");
    while (r >= 0 && sd_bus_message_enter_container(call, 'r', "ssa{sv}") > 0) {
      const char *connector = nullptr, *id = nullptr;
      r = sd_bus_message_read(call, "ss", &connector, &id);
      if (r >= 0) r = sd_bus_message_skip(call, "a{sv}");
      if (r >= 0) r = sd_bus_message_exit_container(call);
      if (r >= 0) {
        std::printf("apply %s %s %u\n", connector, id, method);
        std::fflush(stdout);
        mode = id;
      }
    }
    if (r >= 0) r = sd_bus_message_exit_container(call);
    if (r >= 0) r = sd_bus_message_exit_container(call);
  }
  if (r < 0) return r;

  const std::string& b = service.behaviour;
  if (b == "refuse") {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InvalidArgs",
                            "Fake refusal of the configuration");
  }
  if (b == "refuse_scale" && asked_scale != service.scale) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InvalidArgs",
                            "Fake refusal of the scale");
  }
  if (b == "hang") {
    service.unanswered.push_back(sd_bus_message_ref(call));
    return 1;
  }
  if (b == "vanish") {
    sd_bus_flush_close_unref(service.bus);
    std::_Exit(0);
  }
  if (b == "accept" || b == "unplug") {
    if (b == "accept") service.current = mode;
    if (b == "unplug") service.unplugged = true;
    r = sd_bus_reply_method_return(call, "");
    Changed(service);
    return r;
  }
  if (b == "late") {
    service.pending = mode;
    service.due = Clock::now() + std::chrono::seconds(1);
  }
  return sd_bus_reply_method_return(call, "");  // late, lost
}

const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetCurrentState", "", "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}",
                  GetCurrentState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ApplyMonitorsConfig", "uua(iiduba(ssa{sv}))a{sv}", "", Apply,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("MonitorsChanged", "", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s accept|late|lost|refuse|hang|vanish|unplug|dark|refuse_scale\n",
                 argv[0]);
    return 2;
  }
  Service service;
  service.behaviour = argv[1];
  service.unplugged = service.behaviour == "dark";
  if (service.behaviour == "refuse_scale") {
    service.scale = 2;
    service.layout = 1;  // logical
  }
  int r = sd_bus_open_user(&service.bus);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(service.bus, nullptr, "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig", kTable, &service);
  }
  if (r >= 0) r = sd_bus_request_name(service.bus, "org.gnome.Mutter.DisplayConfig", 0);
  if (r < 0) {
    std::fprintf(stderr, "fake service: %s\n", std::strerror(-r));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    r = sd_bus_process(service.bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    std::uint64_t wait = UINT64_MAX;
    if (!service.pending.empty()) {
      const auto now = Clock::now();
      if (now >= service.due) {
        service.current = service.pending;
        service.pending.clear();
        Changed(service);
        continue;
      }
      wait = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(service.due - now).count());
    }
    if (sd_bus_wait(service.bus, wait) < 0) return 1;
  }
}
