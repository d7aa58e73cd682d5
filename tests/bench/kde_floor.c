/* The floor of scripts/bench-kde: the least that any program must do for the
 * launcher's record-and-launch run on KDE Plasma. It connects with the
 * Wayland client library (linked as usual, the cheapest way to load it),
 * binds KWin's output devices and Plasma's order of outputs, takes the first
 * output in that order (else the first device), its current mode over its
 * scale, writes the link file through to the disk and renames it over the
 * old one, and starts the application, ./companion. No lock, no checks, no
 * error report beyond the exit status. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "kde-output-device-v2-client.h"
#include "kde-output-order-v1-client.h"

extern char** environ;

struct mode {
  int width;
  int height;
};

struct device {
  char name[64];
  struct kde_output_device_mode_v2* current;
  double scale;
};

/* Bound output devices fill these fixed slots; from the seventeenth on, devices are not bound. */
static struct device devices[16];
static int device_count;
static struct mode modes[256];
static int mode_count;
/* An empty string until the output order names its first output. */
static char first_in_order[64];

static void mode_size(void* data, struct kde_output_device_mode_v2* mode, int32_t width,
                      int32_t height) {
  (void)mode;
  ((struct mode*)data)->width = width;
  ((struct mode*)data)->height = height;
}
static void mode_refresh(void* data, struct kde_output_device_mode_v2* mode, int32_t refresh) {
  (void)data, (void)mode, (void)refresh;
}
static void mode_none(void* data, struct kde_output_device_mode_v2* mode) {
  (void)data, (void)mode;
}
static const struct kde_output_device_mode_v2_listener mode_listener = {mode_size, mode_refresh,
                                                                        mode_none, mode_none};

static void device_geometry(void* data, struct kde_output_device_v2* device, int32_t x, int32_t y,
                            int32_t physical_width, int32_t physical_height, int32_t subpixel,
                            const char* make, const char* model, int32_t transform) {
  (void)data, (void)device, (void)x, (void)y, (void)physical_width, (void)physical_height;
  (void)subpixel, (void)make, (void)model, (void)transform;
}
static void device_current_mode(void* data, struct kde_output_device_v2* device,
                                struct kde_output_device_mode_v2* mode) {
  (void)device;
  ((struct device*)data)->current = mode;
}
static void device_mode(void* data, struct kde_output_device_v2* device,
                        struct kde_output_device_mode_v2* mode) {
  (void)data, (void)device;
  /* Each announced mode takes the next of the 256 slots, and that slot becomes the mode's listener
     data; the 256th mode and any later ones all share the last slot. */
  struct mode* size = &modes[mode_count < 255 ? mode_count++ : 255];
  kde_output_device_mode_v2_add_listener(mode, &mode_listener, size);
}
static void device_none(void* data, struct kde_output_device_v2* device) {
  (void)data, (void)device;
}
static void device_scale(void* data, struct kde_output_device_v2* device, wl_fixed_t factor) {
  (void)device;
  ((struct device*)data)->scale = wl_fixed_to_double(factor);
}
static void device_text(void* data, struct kde_output_device_v2* device, const char* text) {
  (void)data, (void)device, (void)text;
}
static void device_int(void* data, struct kde_output_device_v2* device, int32_t value) {
  (void)data, (void)device, (void)value;
}
static void device_uint(void* data, struct kde_output_device_v2* device, uint32_t value) {
  (void)data, (void)device, (void)value;
}
static void device_name(void* data, struct kde_output_device_v2* device, const char* name) {
  (void)device;
  /* Copied whole into 64 bytes, so a name longer than 63 characters is cut short. */
  snprintf(((struct device*)data)->name, sizeof((struct device*)data)->name, "%s", name);
}
/* A listener's entries follow the interface's event order, so each unused event still needs a
   do-nothing handler of the right signature in its place. */
static const struct kde_output_device_v2_listener device_listener = {
    device_geometry, device_current_mode, device_mode, device_none, device_scale,
    device_text,     device_int,          device_text, device_text, device_text,
    device_uint,     device_uint,         device_uint, device_uint, device_name};

static void order_output(void* data, struct kde_output_order_v1* order, const char* name) {
  (void)data, (void)order;
  /* Only the first name in the order is kept; the later order events leave it alone. */
  if (first_in_order[0] == '\0') snprintf(first_in_order, sizeof first_in_order, "%s", name);
}
static void order_done(void* data, struct kde_output_order_v1* order) {
  (void)data, (void)order;
}
static const struct kde_output_order_v1_listener order_listener = {order_output, order_done};

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data, (void)version;
  if (strcmp(interface, kde_output_device_v2_interface.name) == 0 && device_count < 16) {
    struct device* device = &devices[device_count++];
    /* The scale starts at 1 so that the division below still holds when no scale event comes. */
    device->scale = 1;
    struct kde_output_device_v2* proxy =
        wl_registry_bind(registry, name, &kde_output_device_v2_interface, 2);
    kde_output_device_v2_add_listener(proxy, &device_listener, device);
  } else if (strcmp(interface, kde_output_order_v1_interface.name) == 0) {
    struct kde_output_order_v1* order =
        wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1);
    kde_output_order_v1_add_listener(order, &order_listener, NULL);
  }
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) return 1;
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  /* The first roundtrip returns once the registry has announced its globals, and those handlers
     have bound the devices and the order. With no device bound, there is nothing to read. */
  if (wl_display_roundtrip(display) < 0 || device_count == 0) return 1;
  /* The second roundtrip delivers the events of the bound objects: names, modes, current mode,
     scale and order. The mode objects created in device_mode get their listener before their own
     size events are dispatched. */
  if (wl_display_roundtrip(display) < 0) return 1;
  struct device* chosen = &devices[0];
  /* The device whose name matches the first output in order wins; if none matches, the first bound
     device stays chosen. */
  for (int i = 0; i < device_count; ++i) {
    if (strcmp(devices[i].name, first_in_order) == 0) chosen = &devices[i];
  }
  if (chosen->current == NULL) return 1;
  /* The user data is the slot that device_mode tied to this mode, now holding its size. */
  const struct mode* size = kde_output_device_mode_v2_get_user_data(chosen->current);
  char text[128];
  /* The size is in logical pixels, and the cast cuts off fractions: 3840x2160 at scale 2 gives
     RES_ORIGINE=1920x1080x32, and 2560 wide at scale 1.5 gives 1706. */
  const int length = snprintf(
      text, sizeof text, "[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=%dx%dx32\n",
      (int)(size->width / chosen->scale), (int)(size->height / chosen->scale));
  const int fd = open("liaison.ini.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  /* A short write counts as a failure. The data is flushed to the disk before the rename, so the
     renamed file already holds all of it. */
  if (fd < 0 || write(fd, text, (size_t)length) != length || fdatasync(fd) != 0 || close(fd) != 0)
    return 1;
  /* The rename replaces the old link file in one step: a reader sees either the old file or the
     whole new one. */
  if (rename("liaison.ini.new", "liaison.ini") != 0) return 1;
  char* argv[] = {"./companion", NULL};
  pid_t child;
  /* The exit status only tells whether the spawn started; the companion is not waited for. */
  return posix_spawn(&child, "./companion", NULL, NULL, argv, environ) == 0 ? 0 : 1;
}
