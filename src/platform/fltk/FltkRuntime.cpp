#include "platform/fltk/FltkRuntime.h"

#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "platform/Error.h"
#include "platform/Messages.h"

namespace liaison::fltk {
namespace {

bool g_started = false;

// Faces that fontconfig may lack, with the installed family of the same
// metrics that stands in for them.
constexpr std::pair<std::string_view, std::string_view> kStandIns[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

bool FamilyInstalled(const std::string& family) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// An X error on a window of ours is reported, not fatal: the window is
// drawn again or goes anyway.
int ReportXError(Display* display, XErrorEvent* event) {
  char text[160] = {};
  XGetErrorText(display, event->error_code, text, sizeof text - 1);
  const std::string report =
      "liaison: " + Tr("X error: {1} (request {2})", {text, std::to_string(event->request_code)}) +
      "\n";
  std::fputs(report.c_str(), stderr);
  return 0;
}

// The toolkit reads its global options (visible focus, tooltips, ...) from
// preference files the first time one of them is asked for, and writes those
// files back, creating /etc/fltk and ~/.fltk on the way, even when it only
// read them. Its buttons ask for the visible focus whenever they take the
// focus or draw it, so no widget could be used without that write. The
// program writes nowhere but its link file and its store: the options get
// the toolkit's own defaults here and count as read, and the files are
// never opened.
//
// The flag and the table are private to the toolkit's class; an explicit
// instantiation may name them, and the friend that it defines is the one
// place that sets them.
void SetOptionsWithoutPreferences();
template <unsigned char* kRead, unsigned char (*kOptions)[Fl::OPTION_LAST]>
struct ToolkitOptions {
  friend void SetOptionsWithoutPreferences() {
    (*kOptions)[Fl::OPTION_ARROW_FOCUS] = 0;
    (*kOptions)[Fl::OPTION_VISIBLE_FOCUS] = 1;  // the dotted focus mark, keyboard use
    (*kOptions)[Fl::OPTION_DND_TEXT] = 1;
    (*kOptions)[Fl::OPTION_SHOW_TOOLTIPS] = 1;
    (*kOptions)[Fl::OPTION_FNFC_USES_GTK] = 1;
    *kRead = 1;
  }
};
template struct ToolkitOptions<&Fl::options_read_, &Fl::options_>;

}  // namespace

void EnsureStarted() {
  if (g_started) return;
  SetOptionsWithoutPreferences();  // before any widget can ask for one
  // The display is opened here rather than by FLTK, which would end the
  // process when it cannot.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = XDisplayName(nullptr);
    // On a Wayland desktop the display layer may be the compositor's while
    // the window still needs X: say which is missing.
    throw Error(Error::Kind::kNoDisplay,
                Tr("Cannot open display \"{1}\": the window needs an X server (Xwayland on a "
                   "Wayland desktop)",
                   {name ? name : ""}));
  }
  XSetErrorHandler(&ReportXError);
  // A key held down repeats as presses alone, without a release between
  // them: a control can then tell a held key from a new press.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  // FLTK sets the character locale from the environment on the way: the
  // rest of the program keeps its own.
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  const std::string program_locale = locale ? locale : "C";
  fl_open_display(display);
  std::setlocale(LC_CTYPE, program_locale.c_str());
  g_started = true;
  Fl::scheme("gtk+");
  // The usual dialog face: light grey with black text, white fields.
  Fl::background(0xF0, 0xF0, 0xF0);
  Fl::foreground(0x00, 0x00, 0x00);
  Fl::background2(0xFF, 0xFF, 0xFF);
  Fl::set_color(FL_SELECTION_COLOR, HighlightColour());
}

Fl_Color HighlightColour() {
  return fl_rgb_color(0x00, 0x78, 0xD7);
}

std::string ResolveFamily(std::string_view face) {
  static std::map<std::string, std::string, std::less<>> resolved;
  if (const auto known = resolved.find(face); known != resolved.end()) return known->second;
  std::string family(face);
  if (!FamilyInstalled(family)) {
    for (const auto& [wanted, stand_in] : kStandIns) {
      if (wanted == face && FamilyInstalled(std::string(stand_in))) {
        family = stand_in;
        break;
      }
    }
  }
  resolved.emplace(std::string(face), family);
  return family;
}

FontChoice FontFor(const FontLayout& font) {
  // One FLTK font slot per family and style, from the first free slot on.
  static std::map<std::tuple<std::string, bool, bool>, Fl_Font> slots;
  static Fl_Font next = FL_FREE_FONT;
  const auto key = std::make_tuple(ResolveFamily(font.face), font.bold, font.italic);
  auto slot = slots.find(key);
  if (slot == slots.end()) {
    // With Xft, the first character of a name gives the style.
    const char style = font.bold ? (font.italic ? 'P' : 'B') : (font.italic ? 'I' : ' ');
    // FLTK keeps the pointer: the name must live as long as the process.
    static std::deque<std::string> names;
    names.push_back(std::string(1, style) + std::get<0>(key));
    Fl::set_font(next, names.back().c_str());
    slot = slots.emplace(key, next).first;
    next = static_cast<Fl_Font>(next + 1);
  }
  // Points to pixels at 96 dots per inch, rounded as the window system does.
  const int size = static_cast<int>(std::lround(font.points * kDotsPerInch / 72.0));
  return {slot->second, size};
}

namespace {

bool g_wake_fresh = false;

// Present as an idle callback, it makes Fl::wait() return at once instead of
// sleeping; it leaves on the wait after the one it ended.
void WakeIdle(void*) {
  if (g_wake_fresh) {
    g_wake_fresh = false;
    return;
  }
  Fl::remove_idle(WakeIdle);
}

}  // namespace

void WakeLoop() {
  // A timeout would not do: one that is due, even a moment ahead for a late
  // timer, runs inside the same wait, which then sleeps on.
  g_wake_fresh = true;
  if (!Fl::has_idle(WakeIdle)) Fl::add_idle(WakeIdle);
}

HandlerQueue& Handlers() {
  static HandlerQueue queue(WakeLoop);
  return queue;
}

std::string Literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

void DrawSunkenBorder(int x, int y, int w, int h) {
  // The usual three-dimensional colours of a dialog: outer ring shadow above
  // and left, highlight below and right; inner ring dark shadow above and
  // left, light below and right.
  struct Ring {
    Fl_Color top_left, bottom_right;
  };
  const Ring rings[kSunkenBorder] = {
      {fl_rgb_color(0xA0, 0xA0, 0xA0), fl_rgb_color(0xFF, 0xFF, 0xFF)},
      {fl_rgb_color(0x69, 0x69, 0x69), fl_rgb_color(0xE3, 0xE3, 0xE3)},
  };
  for (const Ring& ring : rings) {
    if (w <= 0 || h <= 0) return;
    fl_color(ring.bottom_right);
    fl_xyline(x, y + h - 1, x + w - 1);
    fl_yxline(x + w - 1, y, y + h - 1);
    fl_color(ring.top_left);
    fl_xyline(x, y, x + w - 2);
    fl_yxline(x, y, y + h - 2);
    ++x;
    ++y;
    w -= 2;
    h -= 2;
  }
}

namespace {

// The keys that press a control, one bit each.
constexpr int kPressKeys[] = {FL_Enter, FL_KP_Enter, ' '};

unsigned KeyBit(int key) {
  for (unsigned bit = 0; bit < std::size(kPressKeys); ++bit) {
    if (kPressKeys[bit] == key) return 1u << bit;
  }
  return 0;
}

}  // namespace

void HeldKeys::Focused() {
  held_ = 0;
  for (const int key : kPressKeys) {
    if (Fl::get_key(key)) held_ |= KeyBit(key);
  }
}

bool HeldKeys::Stale(int event) {
  const unsigned bit = KeyBit(Fl::event_key());
  if (event == FL_KEYUP) {
    held_ &= ~bit;
    return false;
  }
  return event == FL_KEYBOARD && (held_ & bit) != 0;
}

TextBox::TextBox(int x, int y, int w, int h, Fl_Align align, bool clickable)
    : Fl_Box(x, y, w, h), text_align_(align), clickable_(clickable) {
  box(FL_NO_BOX);
}

void TextBox::SetText(std::string_view text) {
  text_ = text;
  // Without a box of its own, the parent repaints the background.
  if (window()) window()->damage(FL_DAMAGE_EXPOSE, x(), y(), w(), h());
  redraw();
}

void TextBox::draw() {
  draw_box();
  if (text_.empty()) return;
  fl_push_clip(x(), y(), w(), h());
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_draw(text_.c_str(), x(), y(), w(), h(), text_align_, nullptr, 0);
  fl_pop_clip();
}

int TextBox::handle(int event) {
  if (!clickable_) return Fl_Box::handle(event);
  switch (event) {
    case FL_PUSH:
      return 1;
    case FL_RELEASE:
      if (Fl::event_inside(this)) do_callback();
      return 1;
    default:
      return Fl_Box::handle(event);
  }
}

}  // namespace liaison::fltk
