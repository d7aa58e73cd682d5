// A Wayland compositor of the tests' own that offers nothing but a surface
// compositor: no way to list or set output modes. With --silent it accepts
// connections and never answers a request.
//
//   liaison_plain_compositor NAME [--silent]
//
// Listens on NAME in XDG_RUNTIME_DIR, prints "ready" once it does, and runs
// until it is killed.
#include <unistd.h>
#include <wayland-server.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s NAME [--silent]\n", argv[0]);
    return 2;
  }
  const bool silent = argc > 2 && std::strcmp(argv[2], "--silent") == 0;
  wl_display* display = wl_display_create();
  if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", argv[1]);
    return 1;
  }
  wl_global_create(display, &wl_compositor_interface, 1, nullptr,
                   [](wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
                     // The tests' clients never draw: the object needs no requests.
                     wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version),
                                        id);
                   });
  std::printf("ready\n");
  std::fflush(stdout);
  if (silent) {
    for (;;) pause();
  }
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
