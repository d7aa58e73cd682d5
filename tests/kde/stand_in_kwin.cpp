// A Wayland compositor of the tests' own that offers KWin's output device,
// output management and output order interfaces (server code from the same
// XML as the layer's) for outputs that do not exist, and answers
// configurations as the test asks: what the real KWin's virtual outputs do
// not do (several modes, refused configurations, no answer, an output
// removed during a switch).
//
//   liaison_stand_in_kwin NAME STATE [options]
//
// Listens on NAME in XDG_RUNTIME_DIR and prints "ready" once it does. STATE
// is a file that always holds the state of the outputs, one line per output
// in the registry's order, "NAME WxH@MILLIHERTZ scale S at X,Y" or "NAME
// off", and after them one line "apply" per configuration applied.
//   --output NAME=MODES[/SCALE[/X,Y]]  an output (repeatable, in the
//                    registry's order); MODES is W1xH1@R1[*],... with "*" on
//                    the current one; "off" for MODES: an output that is off
//   --order NAME,... Plasma's order of outputs (default: the outputs' order)
//   --no-order       no output order interface
//   --apply ANSWER   applied (default), failed, silent (no answer), hangup
//                    (the compositor ends), remove (the output whose mode
//                    is set goes, and no answer comes)
#include <wayland-server.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kde-output-device-v2-server.h"
#include "kde-output-management-v2-server.h"
#include "kde-output-order-v1-server.h"

namespace {

// Sizes are in pixels and refresh is in millihertz, as given on the command line and written to
// the state file. The same number goes to clients in the mode's refresh event.
struct Mode {
  int width = 0;
  int height = 0;
  int refresh = 0;
};

// There is one of these per --output, in argument order. Its index into g_outputs is the data of
// its device global, and it is the output index that every view and setting uses. current indexes
// modes, and an output that is off still holds one mode so that modes[current] exists.
struct Output {
  std::string name;
  bool enabled = true;
  std::vector<Mode> modes;
  int current = 0;
  double scale = 1;
  int x = 0;
  int y = 0;
  wl_global* global = nullptr;  // null once removed
};

// One client's device object for an output, and its mode objects.
struct DeviceView {
  // modes[m] is the object announced for Output::modes[m], so a position in this vector is the
  // mode index a configuration stores. The view lives until the client destroys its device object;
  // that object's destructor removes the view from g_views.
  wl_resource* device = nullptr;
  int output = -1;
  std::vector<wl_resource*> modes;  // as Output::modes
};

// An empty field leaves that property as it is, because Apply changes only the fields a client
// set.
struct Setting {
  std::optional<int> mode;
  std::optional<double> scale;
  std::optional<std::pair<int, int>> position;
};

// Owned by its configuration resource and deleted with it. Once applied is set, a second apply
// request is a protocol error.
struct Configuration {
  std::vector<Setting> settings;  // as the outputs
  int moded = -1;                 // the output whose mode was set
  bool applied = false;
};

// main fills this before any global exists, and it never grows afterwards, which keeps every
// stored output index in range.
std::vector<Output> g_outputs;
// Every live device object of every client. OutputOf and ModeOf search it, and Apply walks it to
// send new state.
std::vector<DeviceView*> g_views;
std::vector<std::string> g_order;
bool g_offer_order = true;
std::string g_state_path;
// One line per configuration applied, appended after the output lines on each write.
std::vector<std::string> g_log;
// One of the --apply answers. Any other word falls through to the applied path in Apply.
std::string g_apply = "applied";

// Writes the whole state to STATE.tmp and renames it over STATE, so a reader on the same file
// system sees either the previous state or the complete new one, never a half-written file.
// Removed outputs are left out, and an output that is off gets a line with no mode.
void WriteState() {
  std::ofstream out(g_state_path + ".tmp", std::ios::trunc);
  for (const Output& output : g_outputs) {
    if (output.global == nullptr) continue;
    if (!output.enabled) {
      out << output.name << " off\n";
      continue;
    }
    const Mode& mode = output.modes[output.current];
    out << output.name << ' ' << mode.width << 'x' << mode.height << '@' << mode.refresh
        << " scale " << output.scale << " at " << output.x << ',' << output.y << '\n';
  }
  for (const std::string& line : g_log) out << line << '\n';
  out.close();
  std::rename((g_state_path + ".tmp").c_str(), g_state_path.c_str());
}

Mode ParseMode(const std::string& text) {
  Mode mode;
  // All three numbers must be present: "1024x768@60000" gives 1024, 768 and 60000. Anything short
  // of that ends the program with status 2.
  if (std::sscanf(text.c_str(), "%dx%d@%d", &mode.width, &mode.height, &mode.refresh) != 3) {
    std::fprintf(stderr, "bad mode %s\n", text.c_str());
    std::exit(2);
  }
  return mode;
}

// Splits with getline, so an empty text gives no parts, "a,,b" gives an empty middle part, and a
// trailing separator adds no empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// NAME=MODES[/SCALE[/X,Y]]
Output ParseOutput(const std::string& text) {
  Output output;
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    std::fprintf(stderr, "bad output %s\n", text.c_str());
    std::exit(2);
  }
  output.name = text.substr(0, equals);
  const std::vector<std::string> fields = Split(text.substr(equals + 1), '/');
  // "NAME=" leaves nothing to split, and the program ends with status 2 without a message.
  if (fields.empty()) std::exit(2);
  if (fields[0] == "off") {
    output.enabled = false;
    // This mode is never reported as current, since SendCurrent and WriteState skip the mode of an
    // output that is off. It is still announced to clients as a mode in BindDevice.
    output.modes.push_back({640, 480, 60000});
  } else {
    for (std::string item : Split(fields[0], ',')) {
      const bool current = !item.empty() && item.back() == '*';
      if (current) item.pop_back();
      output.modes.push_back(ParseMode(item));
      if (current) output.current = static_cast<int>(output.modes.size()) - 1;
    }
  }
  if (fields.size() > 1) output.scale = std::atof(fields[1].c_str());
  if (fields.size() > 2 && std::sscanf(fields[2].c_str(), "%d,%d", &output.x, &output.y) != 2) {
    std::fprintf(stderr, "bad place %s\n", fields[2].c_str());
    std::exit(2);
  }
  return output;
}

// --- Output devices ------------------------------------------------------------

// Sends what an output shows now: its place, current mode, scale and state.
void SendCurrent(DeviceView& view) {
  // The physical size, make and model are fixed. current_mode is sent only for an output that is
  // on, and done closes the batch so the client takes it as one update. This runs at bind and
  // again after an applied configuration.
  const Output& output = g_outputs[view.output];
  kde_output_device_v2_send_geometry(view.device, output.x, output.y, 300, 200,
                                     KDE_OUTPUT_DEVICE_V2_SUBPIXEL_UNKNOWN, "tests", "stand-in",
                                     KDE_OUTPUT_DEVICE_V2_TRANSFORM_NORMAL);
  if (output.enabled)
    kde_output_device_v2_send_current_mode(view.device, view.modes[output.current]);
  kde_output_device_v2_send_scale(view.device, wl_fixed_from_double(output.scale));
  kde_output_device_v2_send_enabled(view.device, output.enabled ? 1 : 0);
  kde_output_device_v2_send_done(view.device);
}

// data carries the output's index as set in main. The server creates the mode objects itself (id
// 0) and announces each with the mode event before its size and refresh. The first listed mode is
// marked preferred, whatever the current mode is. The name event goes only to clients bound at
// version 2 or above.
void BindDevice(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  const int index = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
  auto* view = new DeviceView;
  view->output = index;
  view->device =
      wl_resource_create(client, &kde_output_device_v2_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(view->device, nullptr, view, [](wl_resource* r) {
    auto* v = static_cast<DeviceView*>(wl_resource_get_user_data(r));
    std::erase(g_views, v);
    delete v;
  });
  g_views.push_back(view);
  const Output& output = g_outputs[index];
  for (std::size_t m = 0; m < output.modes.size(); ++m) {
    wl_resource* mode = wl_resource_create(client, &kde_output_device_mode_v2_interface, 1, 0);
    wl_resource_set_implementation(mode, nullptr, nullptr, nullptr);
    kde_output_device_v2_send_mode(view->device, mode);
    kde_output_device_mode_v2_send_size(mode, output.modes[m].width, output.modes[m].height);
    kde_output_device_mode_v2_send_refresh(mode, output.modes[m].refresh);
    if (m == 0) kde_output_device_mode_v2_send_preferred(mode);
    view->modes.push_back(mode);
  }
  if (version >= 2) kde_output_device_v2_send_name(view->device, output.name.c_str());
  SendCurrent(*view);
}

// The output and mode of a client's objects (-1 when not found).
int OutputOf(wl_resource* device) {
  // A device whose view is gone, or that is not a device of this server, gives -1. That turns
  // configuration requests naming it into no-ops.
  for (const DeviceView* view : g_views) {
    if (view->device == device) return view->output;
  }
  return -1;
}

int ModeOf(wl_resource* device, wl_resource* mode) {
  for (const DeviceView* view : g_views) {
    if (view->device != device) continue;
    for (std::size_t m = 0; m < view->modes.size(); ++m) {
      if (view->modes[m] == mode) return static_cast<int>(m);
    }
  }
  return -1;
}

// A second removal of the same output does nothing. The other outputs keep their indices, so every
// stored output index stays valid.
void RemoveOutput(int index) {
  Output& output = g_outputs[index];
  if (output.global == nullptr) return;
  wl_global_remove(output.global);  // the clients hear of it; the global stays
  output.global = nullptr;
  WriteState();
}

// --- Configurations -------------------------------------------------------------

Configuration& ConfigurationOf(wl_resource* resource) {
  return *static_cast<Configuration*>(wl_resource_get_user_data(resource));
}

Setting* SettingOf(wl_resource* resource, wl_resource* device) {
  const int output = OutputOf(device);
  if (output < 0) return nullptr;
  return &ConfigurationOf(resource).settings[output];
}

// "apply" is logged and the state written before any answer, so the file records every attempt,
// including those that fail, stay silent, end the compositor or remove an output. The remove
// answer acts only when a mode was set; with no mode request it behaves like silent.
void Apply(wl_resource* resource) {
  Configuration& configuration = ConfigurationOf(resource);
  if (configuration.applied) {
    wl_resource_post_error(resource, KDE_OUTPUT_CONFIGURATION_V2_ERROR_ALREADY_APPLIED,
                           "applied twice");
    return;
  }
  configuration.applied = true;
  g_log.push_back("apply");
  WriteState();
  if (g_apply == "failed") {
    kde_output_configuration_v2_send_failed(resource);
    return;
  }
  if (g_apply == "silent") return;
  if (g_apply == "hangup") std::exit(0);
  if (g_apply == "remove") {
    if (configuration.moded >= 0) RemoveOutput(configuration.moded);
    return;
  }
  std::vector<bool> changed(g_outputs.size(), false);
  for (std::size_t i = 0; i < g_outputs.size(); ++i) {
    const Setting& setting = configuration.settings[i];
    Output& output = g_outputs[i];
    // Only a value that differs from the current one marks the output changed, so setting the
    // current mode, scale or place sends no device events.
    if (setting.mode && *setting.mode != output.current) {
      output.current = *setting.mode;
      changed[i] = true;
    }
    if (setting.scale && *setting.scale != output.scale) {
      output.scale = *setting.scale;
      changed[i] = true;
    }
    if (setting.position &&
        (setting.position->first != output.x || setting.position->second != output.y)) {
      output.x = setting.position->first;
      output.y = setting.position->second;
      changed[i] = true;
    }
  }
  // The devices' new state comes before "applied", as KWin sends it.
  for (DeviceView* view : g_views) {
    if (changed[view->output]) SendCurrent(*view);
  }
  kde_output_configuration_v2_send_applied(resource);
  // The state is written again after the changes so the output lines show the new modes, scales
  // and places.
  WriteState();
}

// Only mode, position and scale are recorded; every other request is accepted and ignored.
const struct kde_output_configuration_v2_interface kConfigurationImplementation = {
    .enable = [](wl_client*, wl_resource*, wl_resource*, std::int32_t) {},
    .mode =
        [](wl_client*, wl_resource* resource, wl_resource* device, wl_resource* mode) {
          Setting* setting = SettingOf(resource, device);
          const int index = ModeOf(device, mode);
          // A device or mode this server does not know leaves the configuration as it was.
          if (setting == nullptr || index < 0) return;
          setting->mode = index;
          // The last accepted mode request decides which output the remove answer takes away.
          ConfigurationOf(resource).moded = OutputOf(device);
        },
    .transform = [](wl_client*, wl_resource*, wl_resource*, std::int32_t) {},
    .position =
        [](wl_client*, wl_resource* resource, wl_resource* device, std::int32_t x, std::int32_t y) {
          if (Setting* setting = SettingOf(resource, device)) setting->position = {x, y};
        },
    .scale =
        [](wl_client*, wl_resource* resource, wl_resource* device, wl_fixed_t scale) {
          if (Setting* setting = SettingOf(resource, device)) {
            setting->scale = wl_fixed_to_double(scale);
          }
        },
    .apply = [](wl_client*, wl_resource* resource) { Apply(resource); },
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    .overscan = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    .set_vrr_policy = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    .set_rgb_range = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    .set_primary_output = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_priority = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
};

// Settings are sized to the outputs as they are now, one per output index. The new configuration
// is owned by its resource, whose destructor deletes it, and it takes the version of the
// management object it came from.
const struct kde_output_management_v2_interface kManagementImplementation = {
    .create_configuration =
        [](wl_client* client, wl_resource* resource, std::uint32_t id) {
          auto* configuration = new Configuration;
          configuration->settings.resize(g_outputs.size());
          wl_resource* created = wl_resource_create(client, &kde_output_configuration_v2_interface,
                                                    wl_resource_get_version(resource), id);
          wl_resource_set_implementation(
              created, &kConfigurationImplementation, configuration, [](wl_resource* r) {
                delete static_cast<Configuration*>(wl_resource_get_user_data(r));
              });
        },
};

void BindManagement(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &kde_output_management_v2_interface,
                                             static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &kManagementImplementation, nullptr, nullptr);
}

const struct kde_output_order_v1_interface kOrderImplementation = {
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
};

// The names come from --order as given and are not checked against the outputs. done ends the
// list.
void BindOrder(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &kde_output_order_v1_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &kOrderImplementation, nullptr, nullptr);
  for (const std::string& name : g_order) kde_output_order_v1_send_output(resource, name.c_str());
  kde_output_order_v1_send_done(resource);
}

}  // namespace

// Options are read left to right. One that takes a value uses the next argument, or an empty text
// when it is the last one. An unknown option ends the program with status 2.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s NAME STATE [options]\n", argv[0]);
    return 2;
  }
  g_state_path = argv[2];
  std::optional<std::vector<std::string>> order;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--output") {
      g_outputs.push_back(ParseOutput(value));
      ++i;
    } else if (option == "--order") {
      order = Split(value, ',');
      ++i;
    } else if (option == "--no-order") {
      g_offer_order = false;
    } else if (option == "--apply") {
      g_apply = value;
      ++i;
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  // Without --order, Plasma's order is the registry's order.
  if (order) {
    g_order = *order;
  } else {
    for (const Output& output : g_outputs) g_order.push_back(output.name);
  }

  wl_display* display = wl_display_create();
  // The socket is created under XDG_RUNTIME_DIR with the given name. If that fails, the program
  // ends with status 1.
  if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", argv[1]);
    return 1;
  }
  for (std::size_t i = 0; i < g_outputs.size(); ++i) {
    // The output index travels as the global's data pointer and is cast back in BindDevice.
    g_outputs[i].global =
        wl_global_create(display, &kde_output_device_v2_interface, 2,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(i)), BindDevice);
  }
  wl_global_create(display, &kde_output_management_v2_interface, 3, nullptr, BindManagement);
  if (g_offer_order) {
    wl_global_create(display, &kde_output_order_v1_interface, 1, nullptr, BindOrder);
  }
  // The state is written before "ready" is printed, so the file exists when a waiting test reads
  // that line. The flush pushes "ready" out even when stdout is a pipe.
  WriteState();
  std::printf("ready\n");
  std::fflush(stdout);
  // wl_display_run returns only after wl_display_terminate, which nothing here calls. The hangup
  // answer ends the process instead.
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
