/* The floor of scripts/bench-wayland: the least that any program must do for
 * the launcher's record-and-launch run on a wlroots compositor. It connects
 * with the Wayland client library (linked as usual, the cheapest way to load
 * it), reads the first output's mode through the output management interface
 * and the core output (whose account names a custom mode), writes the link
 * file through to the disk and renames it over the old one, and starts the
 * application, ./companion. No lock, no checks, no error report beyond the
 * exit status. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-output-management-unstable-v1-client.h"

extern char** environ;

/* A width and height in pixels; both stay zero until some event fills them in, and zero width is
   how the code tells "not yet known". */
struct size {
  int width;
  int height;
};

static struct zwlr_output_manager_v1* manager;
/* Only the first current mode that any core output reports is kept. With outputs at 1920x1080 and
   then 1280x1024, it stays 1920x1080. */
static struct size shown; /* from the first core output */
/* One slot per mode that the output management interface advertises. Once 63 slots are taken, the
   64th and every later mode share the last slot, so it holds whichever size came last. */
static struct size modes[64];
static int mode_count;
/* The current mode of the first head that reports one; its user data is its slot in modes, set in
   head_mode. */
static struct zwlr_output_mode_v1* current;

static void output_geometry(void* data, struct wl_output* output, int32_t x, int32_t y,
                            int32_t physical_width, int32_t physical_height, int32_t subpixel,
                            const char* make, const char* model, int32_t transform) {
  (void)data, (void)output, (void)x, (void)y, (void)physical_width, (void)physical_height;
  (void)subpixel, (void)make, (void)model, (void)transform;
}
static void output_mode(void* data, struct wl_output* output, uint32_t flags, int32_t width,
                        int32_t height, int32_t refresh) {
  (void)data, (void)output, (void)refresh;
  /* The shown.width test keeps the first current mode and ignores the current modes of later
     outputs. */
  if ((flags & WL_OUTPUT_MODE_CURRENT) && shown.width == 0) {
    shown.width = width;
    shown.height = height;
  }
}
static void output_done(void* data, struct wl_output* output) {
  (void)data, (void)output;
}
static void output_scale(void* data, struct wl_output* output, int32_t factor) {
  (void)data, (void)output, (void)factor;
}
static void output_text(void* data, struct wl_output* output, const char* text) {
  (void)data, (void)output, (void)text;
}
/* The last two entries take both the name and the description events of version 4 of the
   interface. */
static const struct wl_output_listener output_listener = {
    output_geometry, output_mode, output_done, output_scale, output_text, output_text};

/* The data pointer is the modes slot that head_mode attached to this mode. */
static void mode_size(void* data, struct zwlr_output_mode_v1* mode, int32_t width, int32_t height) {
  (void)mode;
  ((struct size*)data)->width = width;
  ((struct size*)data)->height = height;
}
static void mode_other(void* data, struct zwlr_output_mode_v1* mode) {
  (void)data, (void)mode;
}
static void mode_refresh(void* data, struct zwlr_output_mode_v1* mode, int32_t refresh) {
  (void)data, (void)mode, (void)refresh;
}
/* The preferred and finished events both land in mode_other. */
static const struct zwlr_output_mode_v1_listener mode_listener = {mode_size, mode_refresh,
                                                                  mode_other, mode_other};

static void head_mode(void* data, struct zwlr_output_head_v1* head,
                      struct zwlr_output_mode_v1* mode) {
  (void)data, (void)head;
  /* This takes the next free slot and clamps to index 63, so the array is never written past its
     end. */
  struct size* size = &modes[mode_count < 63 ? mode_count++ : 63];
  zwlr_output_mode_v1_add_listener(mode, &mode_listener, size);
}
static void head_current_mode(void* data, struct zwlr_output_head_v1* head,
                              struct zwlr_output_mode_v1* mode) {
  (void)data, (void)head;
  /* As with shown, only the first head's current mode counts. */
  if (current == NULL) current = mode;
}
static void head_pair(void* data, struct zwlr_output_head_v1* head, int32_t a, int32_t b) {
  (void)data, (void)head, (void)a, (void)b;
}
static void head_int(void* data, struct zwlr_output_head_v1* head, int32_t value) {
  (void)data, (void)head, (void)value;
}
static void head_fixed(void* data, struct zwlr_output_head_v1* head, wl_fixed_t value) {
  (void)data, (void)head, (void)value;
}
static void head_none(void* data, struct zwlr_output_head_v1* head) {
  (void)data, (void)head;
}
static void head_uint(void* data, struct zwlr_output_head_v1* head, uint32_t value) {
  (void)data, (void)head, (void)value;
}
static void head_text(void* data, struct zwlr_output_head_v1* head, const char* text) {
  (void)data, (void)head, (void)text;
}
/* The fourteen entries follow the head events up to version 4, the highest version that global
   binds. */
static const struct zwlr_output_head_v1_listener head_listener = {
    head_text, head_text,  head_pair, head_mode, head_int,  head_current_mode, head_pair,
    head_int,  head_fixed, head_none, head_text, head_text, head_text,         head_uint};

static void manager_head(void* data, struct zwlr_output_manager_v1* manager_,
                         struct zwlr_output_head_v1* head) {
  (void)data, (void)manager_;
  /* Heads get no user data; only their modes and current mode are recorded. */
  zwlr_output_head_v1_add_listener(head, &head_listener, NULL);
}
static void manager_done(void* data, struct zwlr_output_manager_v1* manager_, uint32_t serial) {
  (void)data, (void)manager_, (void)serial;
}
static void manager_finished(void* data, struct zwlr_output_manager_v1* manager_) {
  (void)data, (void)manager_;
}
static const struct zwlr_output_manager_v1_listener manager_listener = {manager_head, manager_done,
                                                                        manager_finished};

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  if (strcmp(interface, zwlr_output_manager_v1_interface.name) == 0) {
    /* The version is capped at 4 so that no event arrives beyond the listener tables. */
    manager = wl_registry_bind(registry, name, &zwlr_output_manager_v1_interface,
                               version < 4 ? version : 4);
    zwlr_output_manager_v1_add_listener(manager, &manager_listener, NULL);
  } else if (strcmp(interface, wl_output_interface.name) == 0 && version >= 4) {
    /* Outputs older than version 4 are not bound, so they never contribute to shown. */
    struct wl_output* output = wl_registry_bind(registry, name, &wl_output_interface, 4);
    wl_output_add_listener(output, &output_listener, NULL);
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
  /* The first roundtrip delivers the globals and makes the binds in global. Without an output
     management interface the program exits with status 1. */
  if (wl_display_roundtrip(display) < 0 || manager == NULL) return 1;
  /* The second roundtrip brings the head, mode and output events that answer those binds, mode
     sizes included. */
  if (wl_display_roundtrip(display) < 0) return 1;
  /* When a head names a current mode with a known size, that size wins over the core output's.
     Otherwise the core output's mode stands, or 0x0 if neither reported one. */
  if (current != NULL) {
    const struct size* size = wl_proxy_get_user_data((struct wl_proxy*)current);
    if (size->width > 0) shown = *size;
  }
  char text[128];
  /* For example, 1920x1080 gives RES_ORIGINE=1920x1080x32. */
  const int length = snprintf(text, sizeof text,
                              "[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=%dx%dx32\n",
                              shown.width, shown.height);
  const int fd = open("liaison.ini.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  /* A short write fails like an error. fdatasync puts the data on the disk before the rename makes
     it the live file. */
  if (fd < 0 || write(fd, text, (size_t)length) != length || fdatasync(fd) != 0 || close(fd) != 0)
    return 1;
  /* rename replaces liaison.ini in one step, so a reader sees either the whole old file or the
     whole new one. */
  if (rename("liaison.ini.new", "liaison.ini") != 0) return 1;
  char* argv[] = {"./companion", NULL};
  pid_t child;
  /* The path is relative to the current directory, with no PATH search. The exit status reports
     only whether the start succeeded, since the child is never waited for. */
  return posix_spawn(&child, "./companion", NULL, NULL, argv, environ) == 0 ? 0 : 1;
}
