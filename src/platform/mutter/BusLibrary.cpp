// libsystemd, loaded when a Wayland session may be a GNOME one rather than
// at every start: on an X desktop the program loads only the C library, as
// before. The functions below stand in for the library's own ones that the
// GNOME layer calls, with the prototypes of its header, and hand each call
// on to the library once it is loaded. The calls with a variable argument
// list go through the library's va_list forms.
#include "platform/mutter/BusLibrary.h"

#include <systemd/sd-bus.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/posix/LoadedLibrary.h"

namespace {

// One pointer per library function that the wrappers below forward to; the variadic functions are
// held in their va_list forms, since a variable argument list cannot be passed on as it stands.
struct Api {
  int (*open_user)(sd_bus**);
  sd_bus* (*close_unref)(sd_bus*);
  int (*set_method_call_timeout)(sd_bus*, std::uint64_t);
  int (*call)(sd_bus*, sd_bus_message*, std::uint64_t, sd_bus_error*, sd_bus_message**);
  int (*call_methodv)(sd_bus*, const char*, const char*, const char*, const char*, sd_bus_error*,
                      sd_bus_message**, const char*, va_list);
  int (*process)(sd_bus*, sd_bus_message**);
  int (*wait)(sd_bus*, std::uint64_t);
  // Takes two handlers, one run for each matching signal and one run once the match is installed,
  // as MutterDisplay's Impl supplies them.
  int (*match_signal_async)(sd_bus*, sd_bus_slot**, const char*, const char*, const char*,
                            const char*, sd_bus_message_handler_t, sd_bus_message_handler_t, void*);
  sd_bus_slot* (*slot_unref)(sd_bus_slot*);
  void (*error_free)(sd_bus_error*);
  int (*error_is_set)(const sd_bus_error*);
  int (*message_new_method_call)(sd_bus*, sd_bus_message**, const char*, const char*, const char*,
                                 const char*);
  sd_bus_message* (*message_unref)(sd_bus_message*);
  int (*message_appendv)(sd_bus_message*, const char*, va_list);
  int (*message_open_container)(sd_bus_message*, char, const char*);
  int (*message_close_container)(sd_bus_message*);
  int (*message_readv)(sd_bus_message*, const char*, va_list);
  int (*message_read_array)(sd_bus_message*, char, const void**, std::size_t*);
  int (*message_skip)(sd_bus_message*, const char*);
  int (*message_enter_container)(sd_bus_message*, char, const char*);
  int (*message_exit_container)(sd_bus_message*);
  int (*message_peek_type)(sd_bus_message*, char*, const char**);
};

// Stays all null until a load resolves every function, because it is written only after the last
// one is found.
Api g_api{};
// Set after g_api is filled; later LoadBusLibrary calls return at once, and sd_bus_error_free
// checks it before calling through.
bool g_loaded = false;

}  // namespace

namespace liaison {

bool LoadBusLibrary(std::string& error) {
  // A second call after a success loads nothing again.
  if (g_loaded) return true;
  LoadedLibrary library;
  if (!library.Open(kBusLibrary, error)) return false;
  // Resolved into a local table, so a failed load leaves g_api and g_loaded as they were.
  Api api{};
  // The bitwise &= does not short-circuit, so every name is still looked up after one is missing.
  bool all = true;
  all &= library.Resolve("sd_bus_open_user", api.open_user, error);
  all &= library.Resolve("sd_bus_close_unref", api.close_unref, error);
  all &= library.Resolve("sd_bus_set_method_call_timeout", api.set_method_call_timeout, error);
  all &= library.Resolve("sd_bus_call", api.call, error);
  all &= library.Resolve("sd_bus_call_methodv", api.call_methodv, error);
  all &= library.Resolve("sd_bus_process", api.process, error);
  all &= library.Resolve("sd_bus_wait", api.wait, error);
  all &= library.Resolve("sd_bus_match_signal_async", api.match_signal_async, error);
  all &= library.Resolve("sd_bus_slot_unref", api.slot_unref, error);
  all &= library.Resolve("sd_bus_error_free", api.error_free, error);
  all &= library.Resolve("sd_bus_error_is_set", api.error_is_set, error);
  all &= library.Resolve("sd_bus_message_new_method_call", api.message_new_method_call, error);
  all &= library.Resolve("sd_bus_message_unref", api.message_unref, error);
  all &= library.Resolve("sd_bus_message_appendv", api.message_appendv, error);
  all &= library.Resolve("sd_bus_message_open_container", api.message_open_container, error);
  all &= library.Resolve("sd_bus_message_close_container", api.message_close_container, error);
  all &= library.Resolve("sd_bus_message_readv", api.message_readv, error);
  all &= library.Resolve("sd_bus_message_read_array", api.message_read_array, error);
  all &= library.Resolve("sd_bus_message_skip", api.message_skip, error);
  all &= library.Resolve("sd_bus_message_enter_container", api.message_enter_container, error);
  all &= library.Resolve("sd_bus_message_exit_container", api.message_exit_container, error);
  all &= library.Resolve("sd_bus_message_peek_type", api.message_peek_type, error);
  // Any missing function fails the whole load: the library is closed and nothing is kept.
  if (!all) {
    library.Close();
    return false;
  }
  // The full table is copied first and the flag is set after it.
  g_api = api;
  g_loaded = true;
  return true;
}

}  // namespace liaison

// --- The library's functions, as its header declares them ----------------------

extern "C" {

// This and the other plain forwards call through g_api with no check, so LoadBusLibrary must have
// succeeded before they run, as the header requires.
int sd_bus_open_user(sd_bus** ret) {
  return g_api.open_user(ret);
}
// The releases accept null, as the library's own do, also before a load.
sd_bus* sd_bus_close_unref(sd_bus* bus) {
  return bus != nullptr ? g_api.close_unref(bus) : nullptr;
}
int sd_bus_set_method_call_timeout(sd_bus* bus, std::uint64_t usec) {
  return g_api.set_method_call_timeout(bus, usec);
}
int sd_bus_call(sd_bus* bus, sd_bus_message* m, std::uint64_t usec, sd_bus_error* ret_error,
                sd_bus_message** reply) {
  return g_api.call(bus, m, usec, ret_error, reply);
}
int sd_bus_call_method(sd_bus* bus, const char* destination, const char* path,
                       const char* interface, const char* member, sd_bus_error* ret_error,
                       sd_bus_message** reply, const char* types, ...) {
  // The arguments after types are gathered into one va_list for the library's v-form; va_end
  // follows that call before the result is returned.
  va_list list;
  va_start(list, types);
  const int r =
      g_api.call_methodv(bus, destination, path, interface, member, ret_error, reply, types, list);
  va_end(list);
  return r;
}
int sd_bus_process(sd_bus* bus, sd_bus_message** r) {
  return g_api.process(bus, r);
}
int sd_bus_wait(sd_bus* bus, std::uint64_t timeout_usec) {
  return g_api.wait(bus, timeout_usec);
}
int sd_bus_match_signal_async(sd_bus* bus, sd_bus_slot** ret, const char* sender, const char* path,
                              const char* interface, const char* member,
                              sd_bus_message_handler_t match_callback,
                              sd_bus_message_handler_t add_callback, void* userdata) {
  return g_api.match_signal_async(bus, ret, sender, path, interface, member, match_callback,
                                  add_callback, userdata);
}
sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot) {
  return slot != nullptr ? g_api.slot_unref(slot) : nullptr;
}
void sd_bus_error_free(sd_bus_error* e) {
  // Guarded by the load flag rather than a null check, so a BusError destroyed before any load
  // frees nothing.
  if (g_loaded) g_api.error_free(e);
}
int sd_bus_error_is_set(const sd_bus_error* e) {
  return g_api.error_is_set(e);
}
int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** m, const char* destination,
                                   const char* path, const char* interface, const char* member) {
  return g_api.message_new_method_call(bus, m, destination, path, interface, member);
}
sd_bus_message* sd_bus_message_unref(sd_bus_message* m) {
  return m != nullptr ? g_api.message_unref(m) : nullptr;
}
// Same pattern as sd_bus_call_method: the types string and the values after it go to the library's
// append as one va_list.
int sd_bus_message_append(sd_bus_message* m, const char* types, ...) {
  va_list list;
  va_start(list, types);
  const int r = g_api.message_appendv(m, types, list);
  va_end(list);
  return r;
}
int sd_bus_message_open_container(sd_bus_message* m, char type, const char* contents) {
  return g_api.message_open_container(m, type, contents);
}
int sd_bus_message_close_container(sd_bus_message* m) {
  return g_api.message_close_container(m);
}
// The arguments after types are pointers that the library's read fills in, in the order the types
// string gives.
int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
  va_list list;
  va_start(list, types);
  const int r = g_api.message_readv(m, types, list);
  va_end(list);
  return r;
}
// The size comes back in bytes, not elements, which is why ReadMonitor divides it by
// sizeof(double).
int sd_bus_message_read_array(sd_bus_message* m, char type, const void** ptr, std::size_t* size) {
  return g_api.message_read_array(m, type, ptr, size);
}
int sd_bus_message_skip(sd_bus_message* m, const char* types) {
  return g_api.message_skip(m, types);
}
int sd_bus_message_enter_container(sd_bus_message* m, char type, const char* contents) {
  return g_api.message_enter_container(m, type, contents);
}
int sd_bus_message_exit_container(sd_bus_message* m) {
  return g_api.message_exit_container(m);
}
int sd_bus_message_peek_type(sd_bus_message* m, char* type, const char** contents) {
  return g_api.message_peek_type(m, type, contents);
}

}  // extern "C"
