// A Wayland compositor of the tests' own that offers wlroots' output
// management for outputs that do not exist, and answers configurations as the
// test asks: what a real compositor does only on rare hardware (a list of
// modes with several rates, a refused or cancelled configuration, no answer,
// an output unplugged).
//
//   liaison_scripted_compositor NAME STATE [options]
//
// Listens on NAME in XDG_RUNTIME_DIR and prints "ready" once it does. STATE
// is a file that always holds the state of the outputs, one line per output,
// "NAME WxH@MILLIHERTZ" or "NAME off", and after it one line per
// configuration it was asked to apply or test ("apply" / "test").
//   --modes W1xH1@R1[*],...  the output's modes; "*" marks the current one.
//                            Without it the output lists no mode and shows a
//                            custom one (--custom).
//   --custom WxH@R           the custom mode of an output without modes
//   --off-output-first       an output that is off, listed before the other
//   --apply ANSWER           succeeded (default), failed, cancelled-once
//                            (cancelled, then succeeded), silent (no answer),
//                            hangup (the compositor ends)
//   --test ANSWER            succeeded (default) or failed
//   --scale S                the output's scale (default 1); a state line
//                            then ends in " scale S" when S is not 1
//   --refuse-scale           a configuration that changes a scale fails
//   --unplug-on-apply        the outputs go as a configuration is applied,
//                            which is then cancelled
//   --sway-answer FILE       also listens on sway-ipc.sock in XDG_RUNTIME_DIR
//                            as sway's control socket does, and answers every
//                            message with the text of FILE (as GET_OUTPUTS'
//                            answer)
// SIGUSR1 unplugs the outputs.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "wlr-output-management-unstable-v1-server.h"

namespace {

// One size and rate of an output; refresh is in millihertz (60000 is 60 Hz), and 0 leaves the
// refresh event out when the mode is sent.
struct Mode {
  int width = 0;
  int height = 0;
  int refresh = 0;
};

// The compositor's own record of an output, which WriteState prints and Finish changes; current is
// either an index into modes or -1, which means custom is shown.
struct Output {
  std::string name;
  bool enabled = true;
  std::vector<Mode> modes;
  int current = -1;  // index into modes; -1: the custom mode
  Mode custom;
  bool unplugged = false;
  double scale = 1;
};

// One client's view of an output: its head object and its mode objects.
struct HeadView {
  // Stays null for an output that was unplugged before this client bound, or after Unplug cleared
  // the view.
  wl_resource* head = nullptr;
  // SendMode appends to this, so the first Output::modes.size() entries line up with Output::modes
  // only because Bind sends them first and in order; each custom mode shown later adds one more.
  std::vector<wl_resource*> modes;  // as Output::modes, then custom ones
};

// One per bind of the manager global; heads has one entry per g_outputs entry, even for unplugged
// outputs, so an output index works in both.
struct Binding {
  wl_resource* manager = nullptr;
  std::vector<HeadView> heads;  // as the outputs
};

// What a configuration asks of one output: output is OutputOf's index (-1 for a head it does not
// know), enabled comes from enable_head or disable_head, and the optional fields stay empty unless
// the client set them.
struct Setting {
  int output = -1;
  bool enabled = false;
  std::optional<int> mode;
  std::optional<Mode> custom;
  std::optional<double> scale;
};

// Owned by its configuration resource and deleted by that resource's destructor; serial is the one
// the client passed to create_configuration, which Finish compares with g_serial.
struct Configuration {
  Binding* binding = nullptr;
  std::uint32_t serial = 0;
  std::vector<Setting> settings;
};

// Points at a Setting by index rather than by address, because later enable_head calls push_back
// into settings and may move it.
struct ConfigurationHead {
  Configuration* configuration = nullptr;
  int index = -1;  // into configuration->settings
};

// At most two outputs (FAKE-0 when --off-output-first, then FAKE-1), never reordered, so every
// index into Binding::heads stays valid.
std::vector<Output> g_outputs;
// Every manager resource that is still alive; its destructor removes it.
std::vector<Binding*> g_bindings;
// Raised before each done event that follows a change, so a configuration made before the change
// is cancelled.
std::uint32_t g_serial = 1;
std::string g_state_path;
// One "apply" or "test" per Finish, printed after the output lines.
std::vector<std::string> g_log;
std::string g_apply = "succeeded";
std::string g_test = "succeeded";
// Makes the cancelled-once answer cancel only the first configuration that reaches it.
bool g_cancelled_once = false;
bool g_refuse_scale = false;
bool g_unplug_on_apply = false;

// Declared early because Finish calls it for --unplug-on-apply.
int Unplug(int, void*);

std::string g_sway_answer;

// One message on sway's control socket, answered with g_sway_answer.
int AnswerAsSway(int fd, std::uint32_t, void*) {
  // Each connection gets one answer and is closed. A header that comes in short gets no reply.
  const int client = accept(fd, nullptr, nullptr);
  if (client < 0) return 0;
  char header[14];
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = read(client, header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The 14-byte header is sway's i3-ipc header: a 6-byte magic, then the payload length, then the
  // message type. Only the length is overwritten, in the machine's byte order, so the reply keeps
  // the request's magic and type.
  if (got == sizeof header) {
    std::uint32_t size = static_cast<std::uint32_t>(g_sway_answer.size());
    std::memcpy(header + 6, &size, 4);
    std::string reply(header, sizeof header);
    reply += g_sway_answer;
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t n = write(client, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  close(client);
  return 0;
}

void ListenAsSway(wl_display* display) {
  // Without XDG_RUNTIME_DIR the socket goes to /tmp.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = std::string(runtime ? runtime : "/tmp") + "/sway-ipc.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Removes a socket left behind by an earlier run, which would otherwise make bind fail.
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", path.c_str());
    std::exit(1);
  }
  // Connections are accepted inside wl_display_run, between Wayland requests, so answers come from
  // the same thread as everything else.
  wl_event_loop_add_fd(wl_display_get_event_loop(display), fd, WL_EVENT_READABLE, AnswerAsSway,
                       nullptr);
}

// Writes to STATE.tmp and renames it over STATE, so a reader sees either the old file or the new
// one and never half of one. With the default options the file reads "FAKE-1 1280x720@60000" and
// then one log line per configuration.
void WriteState() {
  std::ofstream out(g_state_path + ".tmp", std::ios::trunc);
  for (const Output& output : g_outputs) {
    // An unplugged output has no line, so after Unplug only the log remains.
    if (output.unplugged) continue;
    const Mode* mode = output.current >= 0 ? &output.modes[output.current] : &output.custom;
    if (!output.enabled) {
      out << output.name << " off\n";
    } else {
      out << output.name << ' ' << mode->width << 'x' << mode->height << '@' << mode->refresh;
      if (output.scale != 1) out << " scale " << output.scale;
      out << '\n';
    }
  }
  for (const std::string& line : g_log) out << line << '\n';
  out.close();
  std::rename((g_state_path + ".tmp").c_str(), g_state_path.c_str());
}

// "1920x1080@60000" gives {1920, 1080, 60000}. Text that does not hold three numbers ends the
// program with status 2.
Mode ParseMode(const std::string& text) {
  Mode mode;
  if (std::sscanf(text.c_str(), "%dx%d@%d", &mode.width, &mode.height, &mode.refresh) != 3) {
    std::fprintf(stderr, "bad mode %s\n", text.c_str());
    std::exit(2);
  }
  return mode;
}

// Serves as both the release and the destroy request for the objects that keep no state of their
// own.
void DestroyResource(wl_client*, wl_resource* resource) {
  wl_resource_destroy(resource);
}

const struct zwlr_output_head_v1_interface kHeadImplementation = {.release = DestroyResource};
const struct zwlr_output_mode_v1_interface kModeImplementation = {.release = DestroyResource};

// Id 0 lets libwayland choose a server-side id for the new mode object. The object takes its
// head's version, is announced through the head's mode event, and is recorded in the client's
// view.
wl_resource* SendMode(wl_client* client, Binding& binding, int output_index, const Mode& mode,
                      bool preferred) {
  HeadView& view = binding.heads[output_index];
  wl_resource* resource = wl_resource_create(client, &zwlr_output_mode_v1_interface,
                                             wl_resource_get_version(view.head), 0);
  wl_resource_set_implementation(resource, &kModeImplementation, nullptr, nullptr);
  zwlr_output_head_v1_send_mode(view.head, resource);
  zwlr_output_mode_v1_send_size(resource, mode.width, mode.height);
  if (mode.refresh > 0) zwlr_output_mode_v1_send_refresh(resource, mode.refresh);
  if (preferred) zwlr_output_mode_v1_send_preferred(resource);
  view.modes.push_back(resource);
  return resource;
}

// Sends what an output shows now: its current mode (a new mode object for a
// custom one, as wlroots does), place and scale.
void SendCurrent(Binding& binding, int output_index) {
  const Output& output = g_outputs[output_index];
  HeadView& view = binding.heads[output_index];
  // Enabled is always sent, but an output that is off gets nothing more.
  zwlr_output_head_v1_send_enabled(view.head, output.enabled ? 1 : 0);
  if (!output.enabled) return;
  wl_resource* current = nullptr;
  if (output.current >= 0) {
    current = view.modes[output.current];
  } else {
    // A custom mode gets a new mode object on every call. It lies past the listed modes, so
    // set_mode never accepts it.
    current =
        SendMode(wl_resource_get_client(view.head), binding, output_index, output.custom, false);
  }
  zwlr_output_head_v1_send_current_mode(view.head, current);
  zwlr_output_head_v1_send_position(view.head, 0, 0);
  zwlr_output_head_v1_send_transform(view.head, WL_OUTPUT_TRANSFORM_NORMAL);
  zwlr_output_head_v1_send_scale(view.head, wl_fixed_from_double(output.scale));
}

// Raises the serial once per call and gives every client the output's current state plus a done.
// An output that changed in several ways comes through more than once, and each pass raises the
// serial again.
void BroadcastChange(int output_index) {
  ++g_serial;
  for (Binding* binding : g_bindings) {
    SendCurrent(*binding, output_index);
    zwlr_output_manager_v1_send_done(binding->manager, g_serial);
  }
}

// --- Configurations -------------------------------------------------------------

const struct zwlr_output_configuration_head_v1_interface kConfigurationHeadImplementation = {
    .set_mode =
        [](wl_client*, wl_resource* resource, wl_resource* mode) {
          // Finds the mode by comparing resources among this client's listed modes only. A mode
          // object that is not one of them is a protocol error, which disconnects the client.
          auto* head = static_cast<ConfigurationHead*>(wl_resource_get_user_data(resource));
          Setting& setting = head->configuration->settings[head->index];
          const HeadView& view = head->configuration->binding->heads[setting.output];
          for (std::size_t i = 0; i < g_outputs[setting.output].modes.size(); ++i) {
            if (view.modes[i] == mode) setting.mode = static_cast<int>(i);
          }
          if (!setting.mode) {
            wl_resource_post_error(resource, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_MODE,
                                   "not a mode of this head");
          }
        },
    .set_custom_mode =
        [](wl_client*, wl_resource* resource, std::int32_t width, std::int32_t height,
           std::int32_t refresh) {
          auto* head = static_cast<ConfigurationHead*>(wl_resource_get_user_data(resource));
          // Refresh is taken as given, including 0, but a size that is not positive is a protocol
          // error.
          if (width <= 0 || height <= 0) {
            wl_resource_post_error(
                resource, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_CUSTOM_MODE, "no size");
            return;
          }
          head->configuration->settings[head->index].custom = Mode{width, height, refresh};
        },
    .set_position = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    .set_transform = [](wl_client*, wl_resource*, std::int32_t) {},
    .set_scale =
        [](wl_client*, wl_resource* resource, wl_fixed_t scale) {
          // The fixed-point value becomes a double, and the refuse-scale and apply steps of Finish
          // compare that double with Output::scale.
          auto* head = static_cast<ConfigurationHead*>(wl_resource_get_user_data(resource));
          head->configuration->settings[head->index].scale = wl_fixed_to_double(scale);
        },
    .set_adaptive_sync = [](wl_client*, wl_resource*, std::uint32_t) {},
};

// Gives the output index whose head in this client's view is `head`, or -1 when no view holds it,
// as with an unplugged output.
int OutputOf(Configuration& configuration, wl_resource* head) {
  for (std::size_t i = 0; i < configuration.binding->heads.size(); ++i) {
    if (configuration.binding->heads[i].head == head) return static_cast<int>(i);
  }
  return -1;
}

void Finish(wl_resource* resource, bool test_only) {
  auto* configuration = static_cast<Configuration*>(wl_resource_get_user_data(resource));
  // The request is logged and written before any check, so a test can count applies and tests even
  // when they are refused, cancelled or left unanswered.
  g_log.push_back(test_only ? "test" : "apply");
  WriteState();
  // The outputs vanish under the configuration, so it is cancelled.
  if (g_unplug_on_apply && !test_only) {
    Unplug(0, nullptr);
    zwlr_output_configuration_v1_send_cancelled(resource);
    return;
  }
  // Every output must be named, as the interface demands.
  std::size_t named = 0;
  // A configuration has to name as many settings as there are plugged outputs. With
  // --off-output-first that means two, counting a disabled head.
  for (const Output& output : g_outputs) named += output.unplugged ? 0 : 1;
  if (configuration->settings.size() != named) {
    wl_resource_post_error(resource, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_UNCONFIGURED_HEAD,
                           "an output left out");
    return;
  }
  // A configuration made before the last serial change describes old outputs, so it is cancelled
  // instead of judged.
  if (configuration->serial != g_serial) {
    zwlr_output_configuration_v1_send_cancelled(resource);
    return;
  }
  for (const Setting& setting : configuration->settings) {
    // An unchanged scale is allowed, so a client that only sends back the current scale still
    // succeeds.
    if (g_refuse_scale && setting.scale && *setting.scale != g_outputs[setting.output].scale) {
      zwlr_output_configuration_v1_send_failed(resource);
      return;
    }
  }
  const std::string& answer = test_only ? g_test : g_apply;
  if (answer == "failed") {
    zwlr_output_configuration_v1_send_failed(resource);
    return;
  }
  // Silent sends nothing back, so the client waits. Hangup ends the process, and the clients see
  // the connection close.
  if (answer == "silent") return;
  if (answer == "hangup") std::exit(0);
  // The first time, this cancels and, like a real change, sends all clients a done with a new
  // serial, so a client that creates a new configuration with it reaches the success path.
  if (answer == "cancelled-once" && !g_cancelled_once) {
    g_cancelled_once = true;
    zwlr_output_configuration_v1_send_cancelled(resource);
    ++g_serial;
    for (Binding* binding : g_bindings)
      zwlr_output_manager_v1_send_done(binding->manager, g_serial);
    return;
  }
  // A test that gets this far succeeds and changes nothing.
  if (test_only) {
    zwlr_output_configuration_v1_send_succeeded(resource);
    return;
  }
  std::vector<int> changed;
  for (const Setting& setting : configuration->settings) {
    Output& output = g_outputs[setting.output];
    if (output.enabled != setting.enabled) changed.push_back(setting.output);
    output.enabled = setting.enabled;
    // A mode index equal to the current one counts as no change, and then a custom mode, if given,
    // is used instead.
    if (setting.mode && *setting.mode != output.current) {
      output.current = *setting.mode;
      changed.push_back(setting.output);
    } else if (setting.custom) {
      output.current = -1;
      output.custom = *setting.custom;
      changed.push_back(setting.output);
    }
    if (setting.scale && *setting.scale != output.scale) {
      output.scale = *setting.scale;
      changed.push_back(setting.output);
    }
  }
  // Succeeded goes out before the new state. The client therefore sees the new head events and a
  // done with a raised serial after its answer, and STATE is rewritten with the new modes.
  zwlr_output_configuration_v1_send_succeeded(resource);
  for (int output : changed) BroadcastChange(output);
  WriteState();
}

const struct zwlr_output_configuration_v1_interface kConfigurationImplementation = {
    .enable_head =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* head) {
          auto* configuration = static_cast<Configuration*>(wl_resource_get_user_data(resource));
          // The ConfigurationHead belongs to the new resource and is freed in that resource's
          // destructor.
          auto* setting_head = new ConfigurationHead{configuration, 0};
          wl_resource* setting =
              wl_resource_create(client, &zwlr_output_configuration_head_v1_interface,
                                 wl_resource_get_version(resource), id);
          wl_resource_set_implementation(
              setting, &kConfigurationHeadImplementation, setting_head, [](wl_resource* r) {
                delete static_cast<ConfigurationHead*>(wl_resource_get_user_data(r));
              });
          // The index is taken before push_back, so it names the Setting added on the next line.
          setting_head->index = static_cast<int>(configuration->settings.size());
          configuration->settings.push_back({OutputOf(*configuration, head), true, {}, {}, {}});
        },
    .disable_head =
        [](wl_client*, wl_resource* resource, wl_resource* head) {
          auto* configuration = static_cast<Configuration*>(wl_resource_get_user_data(resource));
          // A disabled head gets a setting but no object, because the interface gives it no
          // requests.
          configuration->settings.push_back({OutputOf(*configuration, head), false, {}, {}, {}});
        },
    .apply = [](wl_client*, wl_resource* resource) { Finish(resource, false); },
    .test = [](wl_client*, wl_resource* resource) { Finish(resource, true); },
    .destroy = DestroyResource,
};

// --- The manager ------------------------------------------------------------------

const struct zwlr_output_manager_v1_interface kManagerImplementation = {
    .create_configuration =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, std::uint32_t serial) {
          auto* binding = static_cast<Binding*>(wl_resource_get_user_data(resource));
          // Owned by the resource created below and freed in its destructor.
          auto* configuration = new Configuration{binding, serial, {}};
          wl_resource* created = wl_resource_create(client, &zwlr_output_configuration_v1_interface,
                                                    wl_resource_get_version(resource), id);
          wl_resource_set_implementation(
              created, &kConfigurationImplementation, configuration, [](wl_resource* r) {
                delete static_cast<Configuration*>(wl_resource_get_user_data(r));
              });
        },
    .stop =
        [](wl_client*, wl_resource* resource) {
          // Finished goes out before the resource is destroyed, and destroying it removes the
          // binding from g_bindings.
          zwlr_output_manager_v1_send_finished(resource);
          wl_resource_destroy(resource);
        },
};

void Bind(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  // Freed, and removed from g_bindings, when the manager resource is destroyed.
  auto* binding = new Binding;
  binding->manager =
      wl_resource_create(client, &zwlr_output_manager_v1_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(binding->manager, &kManagerImplementation, binding,
                                 [](wl_resource* r) {
                                   auto* b = static_cast<Binding*>(wl_resource_get_user_data(r));
                                   std::erase(g_bindings, b);
                                   delete b;
                                 });
  g_bindings.push_back(binding);
  for (std::size_t i = 0; i < g_outputs.size(); ++i) {
    const Output& output = g_outputs[i];
    // The slot is added even for an unplugged output so that heads keeps the indices of g_outputs.
    HeadView& view = binding->heads.emplace_back();
    if (output.unplugged) continue;
    view.head =
        wl_resource_create(client, &zwlr_output_head_v1_interface, static_cast<int>(version), 0);
    wl_resource_set_implementation(view.head, &kHeadImplementation, nullptr, nullptr);
    zwlr_output_manager_v1_send_head(binding->manager, view.head);
    zwlr_output_head_v1_send_name(view.head, output.name.c_str());
    zwlr_output_head_v1_send_description(view.head, "an output of the tests");
    for (std::size_t m = 0; m < output.modes.size(); ++m) {
      // The first listed mode is marked as preferred.
      SendMode(client, *binding, static_cast<int>(i), output.modes[m], m == 0);
    }
    // Comes after the modes so that a current index resolves to a mode object that already exists.
    SendCurrent(*binding, static_cast<int>(i));
  }
  zwlr_output_manager_v1_send_done(binding->manager, g_serial);
}

// Has the signature of an event-loop signal callback, so SIGUSR1 and Finish both call it. Each
// output is marked unplugged, and every client gets finished for each of its mode and head
// objects.
int Unplug(int, void*) {
  for (std::size_t i = 0; i < g_outputs.size(); ++i) {
    g_outputs[i].unplugged = true;
    for (Binding* binding : g_bindings) {
      HeadView& view = binding->heads[i];
      for (wl_resource* mode : view.modes) zwlr_output_mode_v1_send_finished(mode);
      if (view.head != nullptr) zwlr_output_head_v1_send_finished(view.head);
      // The cleared view keeps its slot, so indices still match g_outputs and OutputOf no longer
      // finds these heads.
      view = HeadView{};
    }
  }
  ++g_serial;
  for (Binding* binding : g_bindings) zwlr_output_manager_v1_send_done(binding->manager, g_serial);
  WriteState();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s NAME STATE [options]\n", argv[0]);
    return 2;
  }
  g_state_path = argv[2];
  // The default output is on, lists no modes and shows the custom 1280x720@60000 at scale 1.
  Output output{"FAKE-1", true, {}, -1, Mode{1280, 720, 60000}, false, 1};
  bool off_first = false;
  bool sway = false;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    // An option given last gets an empty value. For --modes or --custom that ends the program
    // through ParseMode.
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--modes") {
      std::size_t start = 0;
      // Splits at commas. The `<=` lets the last item, after the last comma, be read as well.
      // "1920x1080@60000*,1280x720@59940" gives two modes with index 0 current. Without a "*",
      // current stays -1 and the custom mode is shown beside the listed ones.
      while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string item = value.substr(start, end - start);
        const bool current = !item.empty() && item.back() == '*';
        if (current) item.pop_back();
        output.modes.push_back(ParseMode(item));
        if (current) output.current = static_cast<int>(output.modes.size()) - 1;
        start = end + 1;
      }
      ++i;
    } else if (option == "--custom") {
      output.custom = ParseMode(value);
      ++i;
    } else if (option == "--apply") {
      g_apply = value;
      ++i;
    } else if (option == "--test") {
      g_test = value;
      ++i;
    } else if (option == "--scale") {
      output.scale = std::atof(value.c_str());
      ++i;
    } else if (option == "--sway-answer") {
      std::ifstream in(value);
      std::stringstream text;
      text << in.rdbuf();
      g_sway_answer = text.str();
      sway = true;
      ++i;
    } else if (option == "--refuse-scale") {
      g_refuse_scale = true;
    } else if (option == "--unplug-on-apply") {
      g_unplug_on_apply = true;
    } else if (option == "--off-output-first") {
      off_first = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (off_first) {
    // FAKE-0 is off and has one mode, which is current. It is pushed first and so becomes output
    // 0.
    g_outputs.push_back({"FAKE-0", false, {Mode{640, 480, 60000}}, 0, Mode{}, false, 1});
  }
  g_outputs.push_back(output);

  wl_display* display = wl_display_create();
  if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", argv[1]);
    return 1;
  }
  wl_global_create(display, &zwlr_output_manager_v1_interface, 4, nullptr, Bind);
  // The event loop runs Unplug between requests instead of inside a signal handler.
  wl_event_loop_add_signal(wl_display_get_event_loop(display), SIGUSR1, Unplug, nullptr);
  if (sway) ListenAsSway(display);
  // STATE exists before "ready" is printed, and the flush gets "ready" to a test that reads stdout
  // through a pipe.
  WriteState();
  std::printf("ready\n");
  std::fflush(stdout);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
