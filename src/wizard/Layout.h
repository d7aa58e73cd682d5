// The windows of the program as data: every control's kind, place, size,
// text, font and starting state. Each GUI layer builds its windows from these
// tables (15 twips to the pixel at 96 dots per inch) and repeats none of
// their values.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace liaison {

enum class ControlKind {
  kFrame,     // a page or a frame: a plain container, with or without a border
  kLabel,     // static text; reports clicks
  kOption,    // option button; the options of one container are one group
  kCheck,     // check box
  kButton,    // push button
  kBox,       // plain box with a sunken border; a container; reports clicks
  kProgress,  // horizontal progress bar
  kTimer,     // invisible timer
};

enum class Align { kLeft, kCenter };

struct FontLayout {
  std::string_view face;
  double points;
  bool bold;
  bool italic;
};

struct Colour {
  std::uint8_t red, green, blue;
};

struct ControlLayout {
  ControlKind kind;
  std::string_view name;
  int index;                     // member of an indexed group, or -1
  int container;                 // row of the containing control, or -1 for the window
  int left, top, width, height;  // twips, from the container's client area
  std::string_view text;
  const FontLayout* font;  // null: the window's font
  const Colour* colour;    // null: the system's dialog colours
  Align align;
  int tab_index;  // -1 for the timer
  bool visible;
  bool border;   // frames: a visible border and caption
  int value;     // option: 1 selected; check box: 1 ticked; progress: value
  int maximum;   // progress bar's maximum (its minimum is 0)
  int interval;  // timer, milliseconds; the timer starts disabled
};

enum class BorderStyle { kFixedSingle, kSizable };

// Room in twips.
struct Room {
  int width, height;
};

// A size in pixels of the screen.
struct PixelSize {
  int width, height;
};

// Pixels of a length in twips at `dots_per_inch`, to the nearest pixel.
int TwipsToPixels(double twips, int dots_per_inch);

struct WindowLayout {
  std::string_view name;
  std::string_view caption;
  int client_width, client_height;  // twips
  BorderStyle border;
  // Where the client area begins inside the outer window, in twips, for the
  // frame the layout assumes.
  int frame_left, frame_top;
  bool centred;   // centred on the screen when first shown
  bool has_icon;  // the program's own icon (hammer and spanner)
  const FontLayout* font;
  std::span<const ControlLayout> controls;

  // The row of the control `name` (with `index` for a group member), or -1.
  int Find(std::string_view name, int index = -1) const;

  // The largest width and height that control `row` may take from its place
  // without leaving its container's client area or covering another control
  // of the same container: it may grow to the right up to the nearest
  // control beside it, and down to the nearest one below it. A label grows
  // into it when the window system's font needs more room for its text than
  // the table gives; it never moves and never shrinks below the table's size.
  Room RoomFor(int row) const;

  // The size in pixels, at `dots_per_inch`, of the label `row` whose text,
  // wrapped at words in the table's width, needs `need` in the window
  // system's font: the table's size, grown right or down by as much as the
  // text needs within RoomFor (its far edges rounded as the places of the
  // controls there are). A text that fits keeps the table's size.
  PixelSize GrownLabel(int row, PixelSize need, int dots_per_inch) const;

  // --- Containment. Frames, pages and plain boxes hold controls; a
  // control's place counts from its container's client area.

  // Whether any control lies in control `row`.
  bool HoldsControls(int row) const;
  // The controls that lie directly in `container` (-1: the window itself),
  // in tab order. The timer, which has no place, is not among them.
  std::vector<int> ControlsIn(int container) const;

  // --- The keyboard focus.

  // Whether control `row` is of a kind that takes the keyboard focus: an
  // option button, a check box, a push button, or a plain box that holds
  // controls (it serves as a button).
  bool TakesFocus(int row) const;
  // The controls that take the keyboard focus, in tab order (by tab index,
  // then by row).
  std::vector<int> TabOrder() const;
  // Where the focus goes from `from`: to the next control in tab order that
  // `can_take` accepts now, past the last one round to the first, `from`
  // itself coming last; from kNoFocus, to the first. With `backwards`, to
  // the previous one (from kNoFocus, the last). kNoFocus when none can take
  // it. Tab moves the focus this way, and a control that is hidden or
  // disabled while it has the focus hands it on this way.
  static constexpr int kNoFocus = -1;
  int NextFocus(int from, const std::function<bool(int)>& can_take, bool backwards = false) const;
};

// Twips to the pixel at 96 dots per inch. A layer that draws at another
// resolution scales by its own (1440 / dots per inch).
inline constexpr int kTwipsPerPixel = 15;

// The sunken edge of a plain box, inside which its controls are placed.
inline constexpr int kBoxEdge = 2 * kTwipsPerPixel;

// The wizard window frmChangeRes. The names of the rows, in table order.
namespace frm {
enum Control : int {
  frmStep0,
  frmStep1,
  frmStep2,
  frmStep3,
  frmStep4,
  Label1,
  lblResMin,
  Label2,
  lblResAct,
  Label3,
  optnChoix0,
  optnChoix2,
  Label4,
  lblEchec,
  Label5,
  cmdValider,
  Label6,
  pb1,
  tmr1,
  Label7,
  chkAuto,
  Label8,
  chkPasAff,
  Picture1,
  cmdPrec,
  cmdSuiv,
  kCount
};
}  // namespace frm

const WindowLayout& FrmChangeResLayout();

// The host window Form1.
namespace form1 {
enum Control : int { Frame1, kCount };
}  // namespace form1

const WindowLayout& Form1Layout();

}  // namespace liaison
