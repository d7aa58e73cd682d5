// The Wayland client library, loaded when the session names a Wayland
// compositor rather than at every start: on an X desktop the program loads
// only the C library, as before. The functions below stand in for the
// library's own ones that this layer and its generated interface code call,
// and hand each call on to the library once it is loaded. The core
// interfaces' descriptions are generated from the Wayland core protocol.
#include "platform/wlroots/WaylandLibrary.h"

#include <wayland-client.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Messages.h"
#include "platform/posix/LoadedLibrary.h"
#include "wlr-output-management-unstable-v1-client.h"

namespace {

constexpr const char* kLibrary = "libwayland-client.so.0";
// The most arguments a request has (the library's own bound).
constexpr int kMaxArguments = 20;

struct Api {
  wl_display* (*display_connect)(const char*);
  void (*display_disconnect)(wl_display*);
  int (*display_get_fd)(wl_display*);
  int (*display_prepare_read)(wl_display*);
  void (*display_cancel_read)(wl_display*);
  int (*display_read_events)(wl_display*);
  int (*display_dispatch_pending)(wl_display*);
  int (*display_flush)(wl_display*);
  int (*display_get_error)(wl_display*);
  int (*proxy_add_listener)(wl_proxy*, void (**)(void), void*);
  void (*proxy_destroy)(wl_proxy*);
  std::uint32_t (*proxy_get_version)(wl_proxy*);
  const char* (*proxy_get_class)(wl_proxy*);
  wl_proxy* (*proxy_marshal_array_flags)(wl_proxy*, std::uint32_t, const wl_interface*,
                                         std::uint32_t, std::uint32_t, wl_argument*);
};

Api g_api{};
bool g_loaded = false;

// The interfaces whose requests this layer sends.
const wl_interface* const kInterfaces[] = {
    &wl_display_interface,
    &wl_registry_interface,
    &wl_callback_interface,
    &wl_output_interface,
    &zwlr_output_manager_v1_interface,
    &zwlr_output_head_v1_interface,
    &zwlr_output_mode_v1_interface,
    &zwlr_output_configuration_v1_interface,
    &zwlr_output_configuration_head_v1_interface,
};

// Another layer's interfaces (AddWaylandInterfaces).
const wl_interface* const* g_more = nullptr;
int g_more_count = 0;

const wl_message* RequestOf(const wl_interface* interface, const char* name, std::uint32_t opcode) {
  if (std::strcmp(interface->name, name) == 0 &&
      opcode < static_cast<std::uint32_t>(interface->method_count)) {
    return &interface->methods[opcode];
  }
  return nullptr;
}

const wl_message& Request(wl_proxy* proxy, std::uint32_t opcode) {
  const char* name = g_api.proxy_get_class(proxy);
  for (const wl_interface* interface : kInterfaces) {
    if (const wl_message* request = RequestOf(interface, name, opcode)) return *request;
  }
  for (int i = 0; i < g_more_count; ++i) {
    if (const wl_message* request = RequestOf(g_more[i], name, opcode)) return *request;
  }
  const std::string report =
      "liaison: " +
      liaison::Tr("no request {1} of the Wayland interface {2}", {std::to_string(opcode), name}) +
      "\n";
  std::fputs(report.c_str(), stderr);
  std::abort();
}

}  // namespace

namespace liaison {

bool LoadWaylandLibrary(std::string& error) {
  if (g_loaded) return true;
  LoadedLibrary library;
  if (!library.Open(kLibrary, error)) return false;
  Api api{};
  bool all = true;
  all &= library.Resolve("wl_display_connect", api.display_connect, error);
  all &= library.Resolve("wl_display_disconnect", api.display_disconnect, error);
  all &= library.Resolve("wl_display_get_fd", api.display_get_fd, error);
  all &= library.Resolve("wl_display_prepare_read", api.display_prepare_read, error);
  all &= library.Resolve("wl_display_cancel_read", api.display_cancel_read, error);
  all &= library.Resolve("wl_display_read_events", api.display_read_events, error);
  all &= library.Resolve("wl_display_dispatch_pending", api.display_dispatch_pending, error);
  all &= library.Resolve("wl_display_flush", api.display_flush, error);
  all &= library.Resolve("wl_display_get_error", api.display_get_error, error);
  all &= library.Resolve("wl_proxy_add_listener", api.proxy_add_listener, error);
  all &= library.Resolve("wl_proxy_destroy", api.proxy_destroy, error);
  all &= library.Resolve("wl_proxy_get_version", api.proxy_get_version, error);
  all &= library.Resolve("wl_proxy_get_class", api.proxy_get_class, error);
  all &= library.Resolve("wl_proxy_marshal_array_flags", api.proxy_marshal_array_flags, error);
  if (!all) {
    library.Close();
    return false;
  }
  g_api = api;
  g_loaded = true;
  return true;
}

void AddWaylandInterfaces(const wl_interface* const* interfaces, int count) {
  g_more = interfaces;
  g_more_count = count;
}

}  // namespace liaison

// --- The library's functions, as its headers declare them ---------------------

extern "C" {

wl_display* wl_display_connect(const char* name) {
  return g_api.display_connect(name);
}
void wl_display_disconnect(wl_display* display) {
  g_api.display_disconnect(display);
}
int wl_display_get_fd(wl_display* display) {
  return g_api.display_get_fd(display);
}
int wl_display_prepare_read(wl_display* display) {
  return g_api.display_prepare_read(display);
}
void wl_display_cancel_read(wl_display* display) {
  g_api.display_cancel_read(display);
}
int wl_display_read_events(wl_display* display) {
  return g_api.display_read_events(display);
}
int wl_display_dispatch_pending(wl_display* display) {
  return g_api.display_dispatch_pending(display);
}
int wl_display_flush(wl_display* display) {
  return g_api.display_flush(display);
}
int wl_display_get_error(wl_display* display) {
  return g_api.display_get_error(display);
}
int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
  return g_api.proxy_add_listener(proxy, implementation, data);
}
void wl_proxy_destroy(wl_proxy* proxy) {
  g_api.proxy_destroy(proxy);
}
std::uint32_t wl_proxy_get_version(wl_proxy* proxy) {
  return g_api.proxy_get_version(proxy);
}

// The generated code passes a request's arguments as variable arguments;
// the library's array form takes them in the order of the request's
// signature.
wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, std::uint32_t opcode,
                                 const wl_interface* interface, std::uint32_t version,
                                 std::uint32_t flags, ...) {
  const wl_message& request = Request(proxy, opcode);
  wl_argument arguments[kMaxArguments] = {};
  int count = 0;
  va_list list;
  va_start(list, flags);
  for (const char* type = request.signature; *type != '\0' && count < kMaxArguments; ++type) {
    switch (*type) {
      case 'i':
        arguments[count++].i = va_arg(list, std::int32_t);
        break;
      case 'u':
        arguments[count++].u = va_arg(list, std::uint32_t);
        break;
      case 'f':
        arguments[count++].f = va_arg(list, wl_fixed_t);
        break;
      case 's':
        arguments[count++].s = va_arg(list, const char*);
        break;
      case 'o':
      case 'n':  // the new object's place, filled in by the library
        arguments[count++].o = va_arg(list, wl_object*);
        break;
      case 'a':
        arguments[count++].a = va_arg(list, wl_array*);
        break;
      case 'h':
        arguments[count++].h = va_arg(list, std::int32_t);
        break;
      default:  // a version number or "?" (may be null): no argument
        break;
    }
  }
  va_end(list);
  return g_api.proxy_marshal_array_flags(proxy, opcode, interface, version, flags, arguments);
}

}  // extern "C"
