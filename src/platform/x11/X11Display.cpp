#include "platform/x11/X11Display.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/DisplayModes.h"
#include "platform/Messages.h"
#include "platform/x11/ScreenPlan.h"

namespace liaison {

namespace {

// Owners of the structures that XRandR allocates for its replies.
struct FreeResources {
  void operator()(XRRScreenResources* p) const { XRRFreeScreenResources(p); }
};
struct FreeOutputInfo {
  void operator()(XRROutputInfo* p) const { XRRFreeOutputInfo(p); }
};
struct FreeCrtcInfo {
  void operator()(XRRCrtcInfo* p) const { XRRFreeCrtcInfo(p); }
};
using Resources = std::unique_ptr<XRRScreenResources, FreeResources>;
using OutputInfo = std::unique_ptr<XRROutputInfo, FreeOutputInfo>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, FreeCrtcInfo>;

// For the length of one operation, X protocol errors are recorded instead of
// going to Xlib's default handler, which would end the process. When the
// trap ends, every request sent so far has been handled by the server.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);  // earlier errors go to the handler they were sent under
    error_code_ = 0;
    previous_ = XSetErrorHandler(&Record);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request; true when none failed.
  bool Sync() {
    XSync(display_, False);
    return error_code_ == 0;
  }
  bool Failed() const { return error_code_ != 0; }

 private:
  static int Record(Display*, XErrorEvent* event) {
    if (error_code_ == 0) error_code_ = event->error_code;
    return 0;
  }
  static inline int error_code_ = 0;
  Display* display_;
  XErrorHandler previous_;
};

// Other clients wait while the screen and the CRTC change together, so that
// none of them sees the one without the other.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() { XUngrabServer(display_); }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

const XRRModeInfo* FindMode(const XRRScreenResources& resources, RRMode id) {
  for (int i = 0; i < resources.nmode; ++i) {
    if (resources.modes[i].id == id) return &resources.modes[i];
  }
  return nullptr;
}

double RefreshRate(const XRRModeInfo& mode) {
  double lines = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines == 0) return 0;
  return static_cast<double>(mode.dotClock) / (mode.hTotal * lines);
}

// A mode's size on the screen under a CRTC's rotation.
struct Size {
  unsigned width;
  unsigned height;
};
Size SizeOnScreen(const XRRModeInfo& mode, Rotation rotation) {
  if (rotation & (RR_Rotate_90 | RR_Rotate_270)) return {mode.height, mode.width};
  return {mode.width, mode.height};
}

// What the choice of "the display" needs to know of an output.
struct OutputLook {
  bool primary = false;    // RandR's primary output
  bool connected = false;  // a monitor is plugged in
  bool lit = false;        // it drives a CRTC
};

// The place of "the display" among the screen's outputs: the primary output
// when it drives a CRTC, else the first connected output that does.
std::optional<std::size_t> DisplayOutput(const std::vector<OutputLook>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].primary && outputs[i].lit) return i;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].connected && outputs[i].lit) return i;
  }
  return std::nullopt;
}

// A lit CRTC other than the display's, which may have to move with it.
struct Neighbour {
  RRCrtc id;
  CrtcInfo crtc;
};

// The output that stands for "the display", with its CRTC and current mode,
// and the other lit CRTCs of the screen.
struct Head {
  RROutput output_id;
  OutputInfo output;
  RRCrtc crtc_id;
  CrtcInfo crtc;
  const XRRModeInfo* mode;            // points into the resources
  std::vector<Neighbour> neighbours;  // in the order of their first output
};

std::optional<Head> FindHead(Display* display, Window root, XRRScreenResources& resources) {
  const RROutput primary = XRRGetOutputPrimary(display, root);
  std::vector<OutputInfo> outputs;
  std::vector<OutputLook> looks;
  for (int i = 0; i < resources.noutput; ++i) {
    const RROutput id = resources.outputs[i];
    OutputInfo& output = outputs.emplace_back(XRRGetOutputInfo(display, &resources, id));
    if (!output) {
      looks.emplace_back();
      continue;
    }
    looks.push_back({id == primary, output->connection == RR_Connected, output->crtc != None});
  }
  const auto chosen = DisplayOutput(looks);
  if (!chosen) return std::nullopt;

  Head head{resources.outputs[*chosen], std::move(outputs[*chosen]), 0, nullptr, nullptr, {}};
  head.crtc_id = head.output->crtc;
  head.crtc.reset(XRRGetCrtcInfo(display, &resources, head.crtc_id));
  if (!head.crtc || head.crtc->mode == None) return std::nullopt;
  head.mode = FindMode(resources, head.crtc->mode);
  if (head.mode == nullptr) return std::nullopt;

  // Every other CRTC that drives an output, once (with one output lit, no
  // request at all).
  for (const OutputInfo& output : outputs) {
    if (!output || output->crtc == None || output->crtc == head.crtc_id) continue;
    const bool known = std::any_of(head.neighbours.begin(), head.neighbours.end(),
                                   [&](const Neighbour& n) { return n.id == output->crtc; });
    if (known) continue;
    CrtcInfo crtc(XRRGetCrtcInfo(display, &resources, output->crtc));
    if (!crtc) return std::nullopt;
    if (crtc->mode == None) continue;
    head.neighbours.push_back({output->crtc, std::move(crtc)});
  }
  return head;
}

// A mode as the screen shows it under a CRTC's rotation.
ScreenMode Shown(const XRRModeInfo& mode, Rotation rotation) {
  const Size size = SizeOnScreen(mode, rotation);
  return {size.width, size.height, ToMillihertz(RefreshRate(mode))};
}

// The output's mode that `wanted` asks for, or null when it has none of the
// size.
const XRRModeInfo* ChooseMode(const XRRScreenResources& resources, const Head& head,
                              const DISPLAY_MODE& wanted) {
  const Rotation rotation = head.crtc->rotation;
  std::vector<const XRRModeInfo*> modes;
  std::vector<ModeOption> options;
  for (int i = 0; i < head.output->nmode; ++i) {
    const XRRModeInfo* mode = FindMode(resources, head.output->modes[i]);
    if (mode == nullptr) continue;
    modes.push_back(mode);
    options.push_back({Shown(*mode, rotation), mode->id == head.crtc->mode});
  }
  const auto chosen = ClosestMode(options, Requested(wanted, Shown(*head.mode, rotation)));
  return chosen ? modes[*chosen] : nullptr;
}

// Bits per pixel of the root window's depth in the server's pixmap formats.
int BitsPerPixel(Display* display) {
  const int depth = DefaultDepth(display, DefaultScreen(display));
  int bits = depth;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

// "the X display ":0"", for reports.
std::string Named(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  return Tr("the X display \"{1}\"", {name != nullptr ? name : ""});
}

// Where the report of a lost connection goes.
X11Display::LostReport lost_report = nullptr;

// The X server went away (it ended, or the connection broke): the run cannot
// go on. Reported like every other error of the program, instead of Xlib's
// own text; no cleanup runs, since any of it could talk to the lost server.
int ConnectionLost(Display* display) {
  if (lost_report != nullptr) lost_report(Tr("the connection to {1} was lost", {Named(display)}));
  std::_Exit(1);
}

// The screen's size in pixels and millimetres.
struct ScreenSize {
  int width = 0;
  int height = 0;
  int width_mm = 0;
  int height_mm = 0;
};

// The screen's size now: in pixels as the server has it, in millimetres as
// the connection last heard.
std::optional<ScreenSize> ScreenNow(Display* display, Window root) {
  Window ignored_root = 0;
  int ignored_x = 0, ignored_y = 0;
  unsigned width = 0, height = 0, ignored_border = 0, ignored_depth = 0;
  if (!XGetGeometry(display, root, &ignored_root, &ignored_x, &ignored_y, &width, &height,
                    &ignored_border, &ignored_depth)) {
    return std::nullopt;
  }
  const int screen = DefaultScreen(display);
  return ScreenSize{static_cast<int>(width), static_cast<int>(height),
                    DisplayWidthMM(display, screen), DisplayHeightMM(display, screen)};
}

// A lit CRTC's place on the screen.
CrtcPlace PlaceOf(const XRRCrtcInfo& crtc) {
  return {crtc.x, crtc.y, static_cast<std::int32_t>(crtc.width),
          static_cast<std::int32_t>(crtc.height)};
}

// A switch of `head` to a mode, as the requests will make it.
struct Switch {
  ScreenPlan plan;    // the head's CRTC first, then its neighbours in order
  ScreenSize screen;  // after the switch
};

// The switch of `head` to `mode`: the head's CRTC keeps its place, the
// other lit CRTCs keep theirs relative to it, and the screen becomes the box
// around them all (at least the server's smallest screen), in millimetres at
// the resolution that the screen has now (as xrandr keeps it). Nothing when
// the server's largest screen is smaller.
std::optional<Switch> PlanFor(Display* display, Window root, const Head& head,
                              const XRRModeInfo& mode) {
  ScreenLimits limits;
  if (!XRRGetScreenSizeRange(display, root, &limits.min_width, &limits.min_height,
                             &limits.max_width, &limits.max_height)) {
    return std::nullopt;
  }
  std::vector<CrtcPlace> lit{PlaceOf(*head.crtc)};
  for (const Neighbour& neighbour : head.neighbours) lit.push_back(PlaceOf(*neighbour.crtc));
  const Size next = SizeOnScreen(mode, head.crtc->rotation);
  auto plan =
      PlanSwitch(lit, 0, static_cast<std::int32_t>(next.width),
                 static_cast<std::int32_t>(next.height), mode.id != head.crtc->mode, limits);
  if (!plan) return std::nullopt;

  Switch change{std::move(*plan), {}};
  change.screen.width = change.plan.screen_width;
  change.screen.height = change.plan.screen_height;
  const auto millimetres = [](int pixels, int reference_pixels, int reference_mm) {
    if (reference_pixels <= 0 || reference_mm <= 0)
      return static_cast<int>(pixels * 25.4 / 96 + 0.5);
    return static_cast<int>(static_cast<double>(pixels) * reference_mm / reference_pixels + 0.5);
  };
  const int screen = DefaultScreen(display);
  change.screen.width_mm = millimetres(change.screen.width, DisplayWidth(display, screen),
                                       DisplayWidthMM(display, screen));
  change.screen.height_mm = millimetres(change.screen.height, DisplayHeight(display, screen),
                                        DisplayHeightMM(display, screen));
  return change;
}

}  // namespace

struct X11Display::Impl {
  // Nothing else is kept: the server stamps some configuration changes
  // with a time it does not move, so an answer read before a change could
  // not be told from one read after it. Every query asks the server.
  Display* display = nullptr;
  std::string failure;  // why the last query or change failed
  ~Impl() {
    if (display != nullptr) XCloseDisplay(display);
  }
  Window Root() const { return DefaultRootWindow(display); }

  // `why`: the report, {1} the display's name, {2} and on `more`.
  bool QueryFailed(const char* why, std::string_view more = {}) {
    failure = Tr(why, {Named(display), more});
    return false;
  }
  std::int32_t ChangeFailed(const char* why, std::string_view more = {}) {
    failure = Tr(why, {Named(display), more});
    return kChangeFailed;
  }

  // Sets the screen to the switch's size, the head's CRTC to `mode` and the
  // CRTCs that move to their new places, in the order that xrandr follows;
  // back to `before` when the server refuses a step.
  std::int32_t Apply(XRRScreenResources& resources, const Head& head, const XRRModeInfo& mode,
                     const ScreenSize& before, const Switch& change, ErrorTrap& trap);
};

std::int32_t X11Display::Impl::Apply(XRRScreenResources& resources, const Head& head,
                                     const XRRModeInfo& mode, const ScreenSize& before,
                                     const Switch& change, ErrorTrap& trap) {
  const Window root = Root();
  const ScreenPlan& plan = change.plan;
  const ScreenSize& after = change.screen;
  const bool same_screen = after.width == before.width && after.height == before.height;
  if (plan.changed.empty() && same_screen) return 0;

  // The lit CRTCs in the plan's order: the head's, then its neighbours'.
  std::vector<std::pair<RRCrtc, const XRRCrtcInfo*>> crtcs{{head.crtc_id, head.crtc.get()}};
  for (const Neighbour& neighbour : head.neighbours) {
    crtcs.emplace_back(neighbour.id, neighbour.crtc.get());
  }
  // Where each CRTC stands while the requests go out.
  enum class State { kBefore, kDark, kAfter };
  std::vector<State> state(crtcs.size(), State::kBefore);
  const auto set = [&](std::size_t i, State to) {
    const auto [id, crtc] = crtcs[i];
    Status status = RRSetConfigFailed;
    if (to == State::kDark) {
      status = XRRSetCrtcConfig(display, &resources, id, CurrentTime, 0, 0, None, RR_Rotate_0,
                                nullptr, 0);
    } else {
      const bool next = to == State::kAfter;
      const CrtcPlace place = next ? plan.after[i] : PlaceOf(*crtc);
      const RRMode shown = next && i == 0 ? mode.id : crtc->mode;
      status = XRRSetCrtcConfig(display, &resources, id, CurrentTime, place.x, place.y, shown,
                                crtc->rotation, crtc->outputs, crtc->noutput);
    }
    if (status != RRSetConfigSuccess || !trap.Sync()) return false;
    state[i] = to;
    return true;
  };
  // Best effort back to the old state after a refused step: what stands
  // outside the old screen goes dark first, then the screen and every CRTC
  // of the switch take their old size and place.
  const auto restore = [&] {
    for (const std::size_t i : plan.changed) {
      const CrtcPlace& place = plan.after[i];
      if (state[i] == State::kAfter &&
          (place.x + place.width > before.width || place.y + place.height > before.height)) {
        set(i, State::kDark);
      }
    }
    XRRSetScreenSize(display, root, before.width, before.height, before.width_mm, before.height_mm);
    set(0, State::kBefore);
    for (const std::size_t i : plan.changed) {
      if (i != 0) set(i, State::kBefore);
    }
    const Size size = SizeOnScreen(mode, head.crtc->rotation);
    return ChangeFailed(N_("{1} refused the mode {2}"),
                        std::to_string(size.width) + "x" + std::to_string(size.height));
  };

  // As xrandr: a CRTC that changes and would not fit the new screen where
  // it stands goes dark before the screen changes size, and is set after it.
  // One grab holds them all, so no client sees the outputs overlap or apart.
  for (const std::size_t i : plan.dark_first) {
    if (!set(i, State::kDark)) return restore();
  }
  if (!same_screen) {
    XRRSetScreenSize(display, root, after.width, after.height, after.width_mm, after.height_mm);
    if (!trap.Sync()) return restore();
  }
  for (const std::size_t i : plan.changed) {
    if (!set(i, State::kAfter)) return restore();
  }
  return 0;
}

X11Display::X11Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Display::~X11Display() = default;

std::unique_ptr<X11Display> X11Display::Open(std::string& error, LostReport lost) {
  const char* name = XDisplayName(nullptr);  // DISPLAY, as Xlib reads it
  std::string shown = Tr("(DISPLAY not set)");
  if (name != nullptr && *name != '\0') {
    shown.assign(1, '"').append(name).append(1, '"');
  }
  // For every connection of the process, the toolkit's included.
  lost_report = lost;
  XSetIOErrorHandler(&ConnectionLost);
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(nullptr);
  if (impl->display == nullptr) {
    error = Tr("cannot open the X display {1}", {shown});
    return nullptr;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(impl->display, &event_base, &error_base) ||
      !XRRQueryVersion(impl->display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
    error = Tr("the X display {1} has no RandR 1.3 extension", {shown});
    return nullptr;
  }
  return std::unique_ptr<X11Display>(new X11Display(std::move(impl)));
}

// A reply of XCB, freed with free().
template <class T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// The reply to a request, or null when the server answered with an error,
// which is taken here rather than left to Xlib's error handler.
template <class T, class Cookie>
Reply<T> Take(T* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
              xcb_connection_t* connection, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> answer(reply(connection, cookie, &error));
  std::free(error);
  if (error != nullptr) answer.reset();
  return answer;
}

bool X11Display::QueryCurrent(DISPLAY_MODE& mode) {
  // Every query reads the server afresh, in two round trips: the screen's
  // resources with the primary output, then every output and every CRTC at
  // once (the requests go out together and the replies come back together).
  Display* display = impl_->display;
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_window_t root = static_cast<xcb_window_t>(impl_->Root());
  XFlush(display);  // Xlib's requests before ours
  const auto resources_cookie = xcb_randr_get_screen_resources_current(connection, root);
  const auto primary_cookie = xcb_randr_get_output_primary(connection, root);
  const auto resources =
      Take(xcb_randr_get_screen_resources_current_reply, connection, resources_cookie);
  const auto primary = Take(xcb_randr_get_output_primary_reply, connection, primary_cookie);
  if (!resources) return impl_->QueryFailed(N_("{1} did not describe its screen"));

  const xcb_timestamp_t stamp = resources->config_timestamp;
  const xcb_randr_output_t* outputs =
      xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int output_count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
  const int crtc_count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
  std::vector<xcb_randr_get_output_info_cookie_t> output_cookies;
  std::vector<xcb_randr_get_crtc_info_cookie_t> crtc_cookies;
  for (int i = 0; i < output_count; ++i)
    output_cookies.push_back(xcb_randr_get_output_info(connection, outputs[i], stamp));
  for (int i = 0; i < crtc_count; ++i)
    crtc_cookies.push_back(xcb_randr_get_crtc_info(connection, crtcs[i], stamp));
  std::vector<Reply<xcb_randr_get_output_info_reply_t>> output_infos;
  std::vector<Reply<xcb_randr_get_crtc_info_reply_t>> crtc_infos;
  std::vector<OutputLook> looks;
  for (std::size_t i = 0; i < output_cookies.size(); ++i) {
    const auto& info = output_infos.emplace_back(
        Take(xcb_randr_get_output_info_reply, connection, output_cookies[i]));
    looks.push_back(info ? OutputLook{primary && outputs[i] == primary->output,
                                      info->connection == XCB_RANDR_CONNECTION_CONNECTED,
                                      info->crtc != 0}
                         : OutputLook{});
  }
  for (const auto& cookie : crtc_cookies)
    crtc_infos.push_back(Take(xcb_randr_get_crtc_info_reply, connection, cookie));

  const auto head = DisplayOutput(looks);
  if (!head) return impl_->QueryFailed(N_("{1} shows no connected output that drives a CRTC"));
  const xcb_randr_get_output_info_reply_t& output = *output_infos[*head];
  const xcb_randr_get_crtc_info_reply_t* crtc = nullptr;
  for (int i = 0; i < crtc_count; ++i) {
    if (crtcs[i] == output.crtc) crtc = crtc_infos[i].get();
  }
  const xcb_randr_mode_info_t* modes =
      xcb_randr_get_screen_resources_current_modes(resources.get());
  const int mode_count = xcb_randr_get_screen_resources_current_modes_length(resources.get());
  const xcb_randr_mode_info_t* current = nullptr;
  for (int i = 0; crtc != nullptr && i < mode_count; ++i) {
    if (modes[i].id == crtc->mode) current = &modes[i];
  }
  if (current == nullptr) return impl_->QueryFailed(N_("{1} did not describe its output's mode"));

  XRRModeInfo shape{};  // the fields that the size and the rate need
  shape.width = current->width;
  shape.height = current->height;
  shape.dotClock = current->dot_clock;
  shape.hTotal = current->htotal;
  shape.vTotal = current->vtotal;
  shape.modeFlags = current->mode_flags;
  const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(&output));
  const int name_length = xcb_randr_get_output_info_name_length(&output);
  FillQueried(mode,
              name != nullptr && name_length > 0
                  ? std::string_view(name, static_cast<std::size_t>(name_length))
                  : std::string_view(),
              Shown(shape, crtc->rotation), static_cast<std::int16_t>(BitsPerPixel(display)));
  return true;
}

std::int32_t X11Display::Change(const DISPLAY_MODE& wanted, std::uint32_t /*flags*/) {
  // The flags can only ask to record the mode as the display's setting,
  // which has no persistent counterpart on an X server.
  Display* display = impl_->display;
  const Window root = impl_->Root();
  ErrorTrap trap(display);
  ServerGrab grab(display);  // released before the trap's final round trip

  const Resources resources(XRRGetScreenResourcesCurrent(display, root));
  if (!resources) return impl_->ChangeFailed(N_("{1} did not describe its screen"));
  const auto head = FindHead(display, root, *resources);
  if (!head || trap.Failed()) {
    return impl_->ChangeFailed(N_("{1} shows no connected output that drives a CRTC"));
  }
  if (DepthRefused(wanted, static_cast<std::int16_t>(BitsPerPixel(display)))) return kBadMode;
  const XRRModeInfo* chosen = ChooseMode(*resources, *head, wanted);
  if (chosen == nullptr) return kBadMode;
  const auto change = PlanFor(display, root, *head, *chosen);
  if (!change)
    return impl_->ChangeFailed(N_("{1} cannot make its screen large enough for the mode"));
  const auto now = ScreenNow(display, root);
  if (!now) return impl_->ChangeFailed(N_("{1} did not tell its screen's size"));
  return impl_->Apply(*resources, *head, *chosen, *now, *change, trap);
}

void X11Display::Broadcast(std::uint32_t /*message*/, std::uintptr_t /*w_param*/,
                           std::intptr_t /*l_param*/) {
  // RandR clients hear of a change from the server; a round trip makes sure
  // that it has been applied.
  ErrorTrap trap(impl_->display);
}

std::string X11Display::FailureReason() const {
  return impl_->failure;
}

}  // namespace liaison
