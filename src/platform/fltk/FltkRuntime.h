// What the FLTK windows of the layer share: the lazy start of the toolkit
// (display, scheme, colours, fonts), the queue of the owners' handlers that
// keeps exceptions from crossing FLTK, and the few widgets of our own.
// Internal to the FLTK layer: this header includes FL/ headers.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include <string>
#include <string_view>

#include "wizard/HandlerQueue.h"
#include "wizard/Layout.h"

namespace liaison::fltk {

// Opens the display and sets the toolkit up, once per process. Throws Error
// (kNoDisplay) when there is no display to open.
void EnsureStarted();

// The windows are drawn at 96 dots per inch.
inline constexpr int kDotsPerInch = 96;
// Pixels of a length in twips.
inline int Pixels(int twips) {
  return TwipsToPixels(twips, kDotsPerInch);
}

// The FLTK font and pixel size for a font of the layout (9.75 pt is 13 px).
struct FontChoice {
  Fl_Font face;
  int size;
};
FontChoice FontFor(const FontLayout& font);
// The family that renders `face`: the face itself when fontconfig knows it,
// otherwise its metric-compatible stand-in (Arial: Liberation Sans).
std::string ResolveFamily(std::string_view face);

// The dialog colours.
Fl_Color HighlightColour();

// Makes the loop that waits in Fl::wait() look at its condition again, even
// when a timer's callback, which runs inside that wait, changed it.
void WakeLoop();

// The one queue of the owners' handlers for every window of the layer. An
// exception that a handler throws is kept for the loop that waits below
// (ShowModal, a message box), which ends and rethrows it.
HandlerQueue& Handlers();

// The text as FLTK labels show it literally ("@" starts a symbol otherwise).
std::string Literal(std::string_view text);

// Draws the classic two-pixel sunken border of a plain box.
void DrawSunkenBorder(int x, int y, int w, int h);
inline constexpr int kSunkenBorder = 2;

// Static text drawn as given (no symbols), wrapped at word boundaries and
// clipped to the control; reports a click (press and release inside).
class TextBox : public Fl_Box {
 public:
  TextBox(int x, int y, int w, int h, Fl_Align align, bool clickable);
  void SetText(std::string_view text);
  const std::string& text() const { return text_; }
  void draw() override;
  int handle(int event) override;

 private:
  std::string text_;
  Fl_Align text_align_;
  bool clickable_;
};

// The keys that press a control (Space, Enter) which were already down when
// the control took the focus: until they come up, they do not act on it,
// however often they repeat.
class HeldKeys {
 public:
  // On FL_FOCUS.
  void Focused();
  // On any event: true when it is a press of a key held since the focus
  // came, which the control passes over. FL_KEYUP lets the key go.
  bool Stale(int event);

 private:
  unsigned held_ = 0;
};

// A push button, option button or check box that acts on Enter as on Space
// when it has the focus.
template <class Base>
class KeyButton : public Base {
 public:
  using Base::Base;
  int handle(int event) override {
    if (held_.Stale(event)) return 1;
    if (event == FL_FOCUS) {
      const int taken = Base::handle(event);
      if (taken) held_.Focused();
      return taken;
    }
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
        !(Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META))) {
      const int key = Fl::e_keysym;
      Fl::e_keysym = ' ';
      const int used = Base::handle(event);
      Fl::e_keysym = key;
      return used;
    }
    return Base::handle(event);
  }

 private:
  HeldKeys held_;
};

}  // namespace liaison::fltk
