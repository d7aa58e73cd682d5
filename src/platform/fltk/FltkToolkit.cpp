#include "platform/fltk/FltkToolkit.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/fltk/FltkIcon.h"
#include "platform/fltk/FltkRuntime.h"
#include "platform/fltk/WindowManager.h"
#include "wizard/HandlerQueue.h"
#include "wizard/Layout.h"

namespace liaison {
namespace {

using fltk::FrameExtents;
using fltk::Handlers;
using fltk::Pixels;

// `what`: a message marked for the catalogues, such as "the focus".
[[noreturn]] void Unsupported(const ControlLayout& control, const char* what) {
  throw Error(Error::Kind::kInvalidArgument,
              Tr("{1} does not support {2}", {control.name, Tr(what)}));
}

// A page or a frame. Pages have neither border nor caption; a frame with a
// border draws an etched line with its caption over the top edge.
class FrameGroup : public Fl_Group {
 public:
  FrameGroup(int x, int y, int w, int h, bool border) : Fl_Group(x, y, w, h), border_(border) {
    box(FL_NO_BOX);
    end();
  }
  void SetCaption(std::string_view caption) {
    caption_ = caption;
    redraw();
  }
  void draw() override {
    if (border_ && (damage() & ~FL_DAMAGE_CHILD)) {
      fl_color(color());
      fl_rectf(x(), y(), w(), h());
      fl_font(labelfont(), labelsize());
      const int line = y() + fl_height() / 2;
      // An etched line: shadow, with highlight just inside it.
      const int frame_h = h() - (line - y());
      fl_color(fl_rgb_color(0xFF, 0xFF, 0xFF));
      fl_rect(x() + 1, line + 1, w() - 1, frame_h - 1);
      fl_color(fl_rgb_color(0xA0, 0xA0, 0xA0));
      fl_rect(x(), line, w() - 1, frame_h - 1);
      if (!caption_.empty()) {
        int text_w = 0;
        int text_h = 0;
        fl_measure(caption_.c_str(), text_w, text_h, 0);
        fl_color(color());
        fl_rectf(x() + 6, y(), text_w + 4, fl_height());
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_draw(caption_.c_str(), x() + 8, y() + fl_height() - fl_descent());
      }
    }
    draw_children();
  }

 private:
  bool border_;
  std::string caption_;
};

// A plain box with a sunken border on the dialog background; a container
// that reports a click on itself (its children report their own). A box
// that holds controls serves as a button: it takes the keyboard focus,
// shows it with a dotted frame inside its border, and Space or Enter click
// it, for a press that began while it had the focus.
class SunkenBox : public Fl_Group {
 public:
  SunkenBox(int x, int y, int w, int h, bool focusable)
      : Fl_Group(x, y, w, h), focusable_(focusable) {
    box(FL_NO_BOX);
    end();
  }
  void draw() override {
    if (damage() & ~FL_DAMAGE_CHILD) {
      fl_color(color());
      fl_rectf(x(), y(), w(), h());
      fltk::DrawSunkenBorder(x(), y(), w(), h());
      if (Fl::focus() == this) {
        // The focus mark, drawn here: dots one pixel apart.
        constexpr int kInset = 2 * fltk::kSunkenBorder;
        fl_color(FL_FOREGROUND_COLOR);
        const int left = x() + kInset;
        const int top = y() + kInset;
        const int right = x() + w() - 1 - kInset;
        const int bottom = y() + h() - 1 - kInset;
        for (int px = left; px <= right; px += 2) {
          fl_point(px, top);
          fl_point(px, bottom);
        }
        for (int py = top; py <= bottom; py += 2) {
          fl_point(left, py);
          fl_point(right, py);
        }
      }
    }
    draw_children();
  }
  int handle(int event) override {
    if (held_.Stale(event)) return 1;
    switch (event) {
      case FL_PUSH:
        if (focusable_ && Fl::focus() != this) take_focus();
        Fl_Group::handle(event);
        return 1;
      case FL_RELEASE:
        if (Fl::event_inside(this)) do_callback();
        return 1;
      case FL_FOCUS:
        if (!focusable_) return Fl_Group::handle(event);
        held_.Focused();
        redraw();
        return 1;
      case FL_UNFOCUS:
        if (!focusable_) return Fl_Group::handle(event);
        redraw();
        return 1;
      case FL_KEYBOARD:
        if (focusable_ && Fl::focus() == this &&
            !(Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) &&
            (Fl::event_key() == ' ' || Fl::event_key() == FL_Enter ||
             Fl::event_key() == FL_KP_Enter)) {
          do_callback();
          return 1;
        }
        return Fl_Group::handle(event);
      default:
        return Fl_Group::handle(event);
    }
  }

 private:
  bool focusable_;
  fltk::HeldKeys held_;
};

// The top-level window. With the keyboard focus on the window itself (no
// control has it), Tab hands it to a control (FltkWindow::TabFromWindow).
class TopWindow : public Fl_Double_Window {
 public:
  TopWindow(int w, int h, std::function<void(bool)> on_tab)
      : Fl_Double_Window(w, h), on_tab_(std::move(on_tab)) {
    set_visible_focus();
  }
  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this && Fl::event_key() == FL_Tab &&
        !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) {
      on_tab_((Fl::event_state() & FL_SHIFT) != 0);
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  std::function<void(bool)> on_tab_;
};

void Ignore(Fl_Widget*, void*) {}

class FltkWindow final : public IWindow {
 public:
  FltkWindow(const WindowLayout& layout, IWindowEvents& events);
  ~FltkWindow() override;

  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) const override;
  void SetVisible(int control, bool visible) override;
  void SetEnabled(int control, bool enabled) override;
  bool IsChecked(int control) const override;
  float GetProgressMax(int control) const override;
  float GetProgress(int control) const override;
  void SetProgress(int control, float value) override;
  void SetTimerEnabled(int control, bool enabled) override;
  void SetFocus(int control) override;
  double TwipsPerPixel() const override { return kTwipsPerPixel; }
  double OuterWidth() const override;
  double OuterHeight() const override;
  void SetLeft(std::int32_t twips) override;
  void SetTop(std::int32_t twips) override;
  void SetZOrder(std::int32_t insert_after) override;
  void ShowModal() override;
  void Show() override;
  void Hide() override;

 private:
  struct Control {
    const ControlLayout* layout = nullptr;
    FltkWindow* owner = nullptr;
    int row = 0;
    Fl_Widget* widget = nullptr;
    std::string text;
    bool timer_enabled = false;
    bool in_tick = false;
  };

  Control& At(int row);
  const Control& At(int row) const;
  void FitLabel(Control& control, std::string_view text);
  void Build();
  void BuildChildren(int container, Fl_Group& group, int origin_x, int origin_y, int depth);
  Fl_Widget* MakeWidget(Control& control, int x, int y, int w, int h);
  void ShowWindow();
  void Centre();
  FrameExtents Frame() const;
  void StopTimers();
  // The row of the control that has the keyboard focus, or kNoControl.
  int FocusedRow() const;
  void KeepFocus(int had);
  void FocusFirst();
  // Gives the focus to the first control in tab order that takes it (the
  // last, `backwards`) after `from`, or from the start with kNoControl.
  void FocusFrom(int from, bool backwards);
  // Tab (Shift+Tab, `backwards`) while the window itself has the focus: on
  // from the place that SetFocus named, or from the start.
  void TabFromWindow(bool backwards);
  bool CanTakeFocus(int row) const;

  static void ClickCallback(Fl_Widget* widget, void* data);
  static void CloseCallback(Fl_Widget* widget, void* data);
  static void TimerCallback(void* data);

  const WindowLayout& layout_;
  IWindowEvents& events_;
  std::unique_ptr<TopWindow> window_;
  std::vector<Control> controls_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool placed_ = false;
  bool above_ = false;
  bool modal_open_ = false;
  // While the window itself has the focus: the control (a page) from whose
  // place in tab order Tab goes on, or kNoControl for the start.
  int tab_from_ = kNoControl;
};

FltkWindow::FltkWindow(const WindowLayout& layout, IWindowEvents& events)
    : layout_(layout), events_(events) {
  fltk::EnsureStarted();
  Build();
}

FltkWindow::~FltkWindow() {
  *alive_ = false;
  StopTimers();
  for (Control& control : controls_) {
    if (control.widget) control.widget->callback(Ignore, nullptr);
  }
  window_->callback(Ignore, nullptr);
  window_->hide();
  if (Handlers().Running()) {
    // A widget of this window may be running its callback: FLTK deletes the
    // window once the callback has returned.
    Fl::delete_widget(window_.release());
  } else {
    window_.reset();
  }
  Fl::flush();
}

FltkWindow::Control& FltkWindow::At(int row) {
  if (row < 0 || row >= static_cast<int>(controls_.size())) {
    throw Error(Error::Kind::kInvalidArgument,
                Tr("Control {1} is not on {2}", {std::to_string(row), layout_.name}));
  }
  return controls_[static_cast<std::size_t>(row)];
}

const FltkWindow::Control& FltkWindow::At(int row) const {
  return const_cast<FltkWindow*>(this)->At(row);
}

void FltkWindow::Build() {
  const int width = Pixels(layout_.client_width);
  const int height = Pixels(layout_.client_height);
  Fl_Group::current(nullptr);
  window_ = std::make_unique<TopWindow>(width, height,
                                        [this](bool backwards) { TabFromWindow(backwards); });
  window_->end();
  window_->copy_label(std::string(layout_.caption).c_str());
  window_->callback(CloseCallback, this);
  window_->xclass("liaison");
  window_->resizable(nullptr);
  if (layout_.border == BorderStyle::kFixedSingle) {
    window_->size_range(width, height, width, height);
  } else {
    window_->size_range(1, 1);
  }
  if (layout_.has_icon) window_->icons(fltk::WindowIcons(), fltk::kIconCount);

  controls_.resize(layout_.controls.size());
  for (std::size_t row = 0; row < controls_.size(); ++row) {
    Control& control = controls_[row];
    control.layout = &layout_.controls[row];
    control.owner = this;
    control.row = static_cast<int>(row);
    control.text = control.layout->text;
  }
  BuildChildren(-1, *window_, 0, 0, 0);
  for (const Control& control : controls_) {
    if (control.layout->kind != ControlKind::kTimer && control.layout->container >= 0 &&
        control.widget == nullptr) {
      throw Error(Error::Kind::kInvalidArgument,
                  Tr("{1} lies in no container of the window", {control.layout->name}));
    }
  }
}

void FltkWindow::BuildChildren(int container, Fl_Group& group, int origin_x, int origin_y,
                               int depth) {
  if (depth > static_cast<int>(controls_.size())) {
    throw Error(Error::Kind::kInvalidArgument, Tr("The containers of the window form a loop"));
  }
  // FLTK moves the focus in the order of the children: create them in the
  // order of their tab indexes.
  for (const int row : layout_.ControlsIn(container)) {
    Control* control = &controls_[static_cast<std::size_t>(row)];
    const ControlLayout& layout = *control->layout;
    const int x = origin_x + Pixels(layout.left);
    const int y = origin_y + Pixels(layout.top);
    Fl_Widget* widget = MakeWidget(*control, x, y, Pixels(layout.width), Pixels(layout.height));
    group.add(widget);
    control->widget = widget;
    if (layout.kind == ControlKind::kLabel) FitLabel(*control, layout.text);
    if (!layout.visible) widget->hide();
    if (layout.kind == ControlKind::kFrame) {
      BuildChildren(control->row, *static_cast<Fl_Group*>(widget), x, y, depth + 1);
    } else if (layout.kind == ControlKind::kBox) {
      // A box measures its children from inside its border.
      BuildChildren(control->row, *static_cast<Fl_Group*>(widget), x + fltk::kSunkenBorder,
                    y + fltk::kSunkenBorder, depth + 1);
    }
  }
}

Fl_Widget* FltkWindow::MakeWidget(Control& control, int x, int y, int w, int h) {
  const ControlLayout& layout = *control.layout;
  const fltk::FontChoice font = fltk::FontFor(layout.font ? *layout.font : *layout_.font);
  const Fl_Color ink =
      layout.colour ? fl_rgb_color(layout.colour->red, layout.colour->green, layout.colour->blue)
                    : FL_FOREGROUND_COLOR;
  const Fl_Align wrapped_beside = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
  const std::string literal = fltk::Literal(layout.text);
  Fl_Group::current(nullptr);
  Fl_Widget* widget = nullptr;
  switch (layout.kind) {
    case ControlKind::kFrame: {
      auto* frame = new FrameGroup(x, y, w, h, layout.border);
      if (layout.border) frame->SetCaption(layout.text);
      widget = frame;
      break;
    }
    case ControlKind::kLabel: {
      const Fl_Align align = (layout.align == Align::kCenter ? FL_ALIGN_TOP : FL_ALIGN_TOP_LEFT) |
                             FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
      auto* label = new fltk::TextBox(x, y, w, h, align, true);
      label->SetText(layout.text);
      label->callback(ClickCallback, &control);
      widget = label;
      break;
    }
    case ControlKind::kOption: {
      auto* option = new fltk::KeyButton<Fl_Round_Button>(x, y, w, h);
      option->type(FL_RADIO_BUTTON);
      option->copy_label(literal.c_str());
      option->align(wrapped_beside);
      option->value(layout.value != 0 ? 1 : 0);
      option->callback(Ignore, nullptr);
      widget = option;
      break;
    }
    case ControlKind::kCheck: {
      auto* check = new fltk::KeyButton<Fl_Check_Button>(x, y, w, h);
      check->copy_label(literal.c_str());
      check->align(wrapped_beside);
      check->value(layout.value == 1 ? 1 : 0);
      check->callback(Ignore, nullptr);
      widget = check;
      break;
    }
    case ControlKind::kButton: {
      auto* button = new fltk::KeyButton<Fl_Button>(x, y, w, h);
      button->copy_label(literal.c_str());
      button->callback(ClickCallback, &control);
      widget = button;
      break;
    }
    case ControlKind::kBox: {
      auto* box = new SunkenBox(x, y, w, h, layout_.HoldsControls(control.row));
      box->callback(ClickCallback, &control);
      widget = box;
      break;
    }
    case ControlKind::kProgress: {
      auto* bar = new Fl_Progress(x, y, w, h);
      bar->minimum(0.0f);
      bar->maximum(static_cast<float>(layout.maximum));
      bar->value(static_cast<float>(layout.value));
      bar->color(fl_rgb_color(0xE6, 0xE6, 0xE6));
      bar->selection_color(fltk::HighlightColour());
      widget = bar;
      break;
    }
    case ControlKind::kTimer:
      Unsupported(layout, N_("a place in the window"));
  }
  widget->labelfont(font.face);
  widget->labelsize(font.size);
  widget->labelcolor(ink);
  return widget;
}

// A label grows to hold its text, measured as the label draws it (see
// WindowLayout::GrownLabel).
void FltkWindow::FitLabel(Control& control, std::string_view text) {
  Fl_Widget& label = *control.widget;
  PixelSize need{Pixels(control.layout->width), 0};
  if (!text.empty()) {
    fl_font(label.labelfont(), label.labelsize());
    fl_measure(std::string(text).c_str(), need.width, need.height, 0);
  }
  const PixelSize size = layout_.GrownLabel(control.row, need, fltk::kDotsPerInch);
  if (label.w() == size.width && label.h() == size.height) return;
  // Without a box of its own, the label leaves its former place to the
  // parent to repaint.
  if (Fl_Window* window = label.window()) {
    window->damage(FL_DAMAGE_EXPOSE, label.x(), label.y(), label.w(), label.h());
  }
  label.size(size.width, size.height);
  label.redraw();
}

void FltkWindow::SetText(int row, std::string_view text) {
  Control& control = At(row);
  switch (control.layout->kind) {
    case ControlKind::kLabel:
      static_cast<fltk::TextBox*>(control.widget)->SetText(text);
      FitLabel(control, text);
      break;
    case ControlKind::kOption:
    case ControlKind::kCheck:
    case ControlKind::kButton:
      control.widget->copy_label(fltk::Literal(text).c_str());
      control.widget->redraw();
      break;
    case ControlKind::kFrame:
      static_cast<FrameGroup*>(control.widget)->SetCaption(text);
      break;
    default:
      Unsupported(*control.layout, N_("a text"));
  }
  control.text = text;
}

std::string FltkWindow::GetText(int row) const {
  const Control& control = At(row);
  switch (control.layout->kind) {
    case ControlKind::kLabel:
    case ControlKind::kOption:
    case ControlKind::kCheck:
    case ControlKind::kButton:
    case ControlKind::kFrame:
      return control.text;
    default:
      Unsupported(*control.layout, N_("a text"));
  }
}

void FltkWindow::SetVisible(int row, bool visible) {
  Control& control = At(row);
  if (control.layout->kind == ControlKind::kTimer) Unsupported(*control.layout, N_("visibility"));
  if (visible) {
    control.widget->show();
  } else {
    const int had = FocusedRow();
    control.widget->hide();
    KeepFocus(had);
  }
  window_->redraw();
}

void FltkWindow::SetEnabled(int row, bool enabled) {
  Control& control = At(row);
  if (control.layout->kind == ControlKind::kTimer) {
    SetTimerEnabled(row, enabled);
    return;
  }
  if (enabled) {
    control.widget->activate();
  } else {
    const int had = FocusedRow();
    control.widget->deactivate();
    KeepFocus(had);
  }
  window_->redraw();
}

int FltkWindow::FocusedRow() const {
  const Fl_Widget* focus = Fl::focus();
  if (focus == nullptr) return kNoControl;
  for (const Control& control : controls_) {
    if (control.widget == focus) return control.row;
  }
  return kNoControl;
}

// When the control `had` that had the focus has just been hidden or
// disabled, the focus moves on to the next control in tab order that can
// take it, or to the window itself when none can. FLTK has already moved it
// by then, to the window's first control when the window has the window
// system's focus, or to no widget: this overrides either.
void FltkWindow::KeepFocus(int had) {
  if (!window_->shown() || had == kNoControl || CanTakeFocus(had)) return;
  const int next = layout_.NextFocus(had, [this](int row) { return CanTakeFocus(row); });
  if (next == kNoControl || !controls_[static_cast<std::size_t>(next)].widget->take_focus()) {
    tab_from_ = kNoControl;
    Fl::focus(window_.get());
  }
}

// A window that comes up gives the focus to its first control in tab order
// that can take it, whether or not a window manager focuses the window.
void FltkWindow::FocusFirst() {
  if (window_->contains(Fl::focus())) return;
  FocusFrom(kNoControl, false);
}

void FltkWindow::FocusFrom(int from, bool backwards) {
  const int next = layout_.NextFocus(
      from, [this](int row) { return CanTakeFocus(row); }, backwards);
  if (next != kNoControl) controls_[static_cast<std::size_t>(next)].widget->take_focus();
}

void FltkWindow::TabFromWindow(bool backwards) {
  FocusFrom(tab_from_, backwards);
}

void FltkWindow::SetFocus(int row) {
  // A control that does not take the focus itself (a page) leaves it on
  // the window, and Tab goes on from that control's place.
  if (row == kNoControl || !layout_.TakesFocus(At(row).row)) {
    const Fl_Widget* had = Fl::focus();
    Fl::focus(window_.get());
    tab_from_ = row;
    // The control that had it draws itself without the mark.
    if (had && had != window_.get() && window_->contains(had)) window_->redraw();
    return;
  }
  Control& control = At(row);
  if (!control.widget) Unsupported(*control.layout, N_("the focus"));
  if (CanTakeFocus(row)) control.widget->take_focus();
}

// FLTK lets a control take the focus when it is shown and enabled itself,
// even on a hidden page: it must be on show and enabled with all its
// containers.
bool FltkWindow::CanTakeFocus(int row) const {
  const Fl_Widget* widget = controls_[static_cast<std::size_t>(row)].widget;
  return widget != nullptr && layout_.TakesFocus(row) && widget->visible_r() && widget->active_r();
}

bool FltkWindow::IsChecked(int row) const {
  const Control& control = At(row);
  switch (control.layout->kind) {
    case ControlKind::kOption:
      return static_cast<const Fl_Button*>(control.widget)->value() != 0;
    case ControlKind::kCheck:
      return static_cast<const Fl_Button*>(control.widget)->value() == 1;
    default:
      Unsupported(*control.layout, N_("a checked state"));
  }
}

float FltkWindow::GetProgressMax(int row) const {
  const Control& control = At(row);
  if (control.layout->kind != ControlKind::kProgress) Unsupported(*control.layout, N_("a maximum"));
  return static_cast<const Fl_Progress*>(control.widget)->maximum();
}

float FltkWindow::GetProgress(int row) const {
  const Control& control = At(row);
  if (control.layout->kind != ControlKind::kProgress) Unsupported(*control.layout, N_("a value"));
  return static_cast<const Fl_Progress*>(control.widget)->value();
}

void FltkWindow::SetProgress(int row, float value) {
  Control& control = At(row);
  if (control.layout->kind != ControlKind::kProgress) Unsupported(*control.layout, N_("a value"));
  auto* bar = static_cast<Fl_Progress*>(control.widget);
  if (!(value >= bar->minimum() && value <= bar->maximum())) {
    throw Error(Error::Kind::kInvalidArgument, Tr("Invalid property value {1} for {2}",
                                                  {std::to_string(value), control.layout->name}));
  }
  bar->value(value);
}

void FltkWindow::SetTimerEnabled(int row, bool enabled) {
  Control& control = At(row);
  if (control.layout->kind != ControlKind::kTimer) Unsupported(*control.layout, N_("a timer"));
  if (enabled == control.timer_enabled) return;
  control.timer_enabled = enabled;
  if (enabled) {
    // During a tick, the tick itself schedules the next one.
    if (!control.in_tick)
      Fl::add_timeout(control.layout->interval / 1000.0, TimerCallback, &control);
  } else {
    Fl::remove_timeout(TimerCallback, &control);
  }
}

void FltkWindow::StopTimers() {
  for (Control& control : controls_) {
    if (control.layout->kind != ControlKind::kTimer) continue;
    control.timer_enabled = false;
    Fl::remove_timeout(TimerCallback, &control);
  }
}

void FltkWindow::TimerCallback(void* data) {
  Control& control = *static_cast<Control*>(data);
  if (!control.timer_enabled) return;
  const double interval = control.layout->interval / 1000.0;
  if (Handlers().Running()) {
    // A handler runs a loop of its own: the tick waits until it is done.
    Fl::repeat_timeout(interval, TimerCallback, data);
    return;
  }
  FltkWindow* self = control.owner;
  const std::shared_ptr<bool> alive = self->alive_;
  control.in_tick = true;
  Handlers().Run([&] { self->events_.OnTimer(control.row); });
  if (!*alive) return;  // the handler unloaded the window
  control.in_tick = false;
  if (Handlers().Failed()) {
    control.timer_enabled = false;
  } else if (control.timer_enabled) {
    Fl::repeat_timeout(interval, TimerCallback, data);
  }
}

void FltkWindow::ClickCallback(Fl_Widget*, void* data) {
  Control& control = *static_cast<Control*>(data);
  FltkWindow* self = control.owner;
  const int row = control.row;
  // The click may wait behind a handler that runs, and its window may be
  // gone by then.
  Handlers().Run([self, row, alive = self->alive_] {
    if (*alive) self->events_.OnClick(row);
  });
}

void FltkWindow::CloseCallback(Fl_Widget*, void* data) {
  // FLTK closes a window on Escape through the same callback: this window
  // has no cancel button, so Escape does nothing.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* self = static_cast<FltkWindow*>(data);
  Handlers().Run([self, alive = self->alive_] {
    if (*alive) self->events_.OnCloseRequest();
  });
}

FrameExtents FltkWindow::Frame() const {
  // The frame that the window manager reports, when it does.
  if (const std::optional<FrameExtents> reported = fltk::ReportedFrame(*window_)) {
    return *reported;
  }
  // The frame the layout assumes: the side width on the left, right and
  // bottom, the title bar and side above.
  const int side = Pixels(layout_.frame_left);
  return {side, side, Pixels(layout_.frame_top), side};
}

double FltkWindow::OuterWidth() const {
  const FrameExtents frame = Frame();
  return static_cast<double>(window_->w() + frame.left + frame.right) * kTwipsPerPixel;
}

double FltkWindow::OuterHeight() const {
  const FrameExtents frame = Frame();
  return static_cast<double>(window_->h() + frame.top + frame.bottom) * kTwipsPerPixel;
}

void FltkWindow::SetLeft(std::int32_t twips) {
  const int left = static_cast<int>(twips / kTwipsPerPixel);
  window_->position(left + Frame().left, window_->y());
  placed_ = true;
  Fl::flush();
}

void FltkWindow::SetTop(std::int32_t twips) {
  const int top = static_cast<int>(twips / kTwipsPerPixel);
  window_->position(window_->x(), top + Frame().top);
  placed_ = true;
  Fl::flush();
}

void FltkWindow::Centre() {
  int screen_x = 0;
  int screen_y = 0;
  int screen_w = 0;
  int screen_h = 0;
  Fl::screen_xywh(screen_x, screen_y, screen_w, screen_h, 0);
  const FrameExtents frame = Frame();
  const int outer_w = window_->w() + frame.left + frame.right;
  const int outer_h = window_->h() + frame.top + frame.bottom;
  window_->position(screen_x + (screen_w - outer_w) / 2 + frame.left,
                    screen_y + (screen_h - outer_h) / 2 + frame.top);
}

void FltkWindow::SetZOrder(std::int32_t insert_after) {
  constexpr std::int32_t kTopMost = -1;
  constexpr std::int32_t kNotTopMost = -2;
  if (insert_after != kTopMost && insert_after != kNotTopMost) return;
  above_ = insert_after == kTopMost;
  if (window_->shown()) fltk::SendAbove(*window_, above_);
}

void FltkWindow::ShowWindow() {
  if (!placed_ && layout_.centred) Centre();
  placed_ = true;
  if (window_->shown()) {
    window_->show();  // raises it
    return;
  }
  fltk::MapTopLevel(*window_, layout_.caption, above_);
  FocusFirst();
  Fl::flush();
}

void FltkWindow::Show() {
  ShowWindow();
}

void FltkWindow::ShowModal() {
  const std::shared_ptr<bool> alive = alive_;
  window_->set_modal();
  modal_open_ = true;
  ShowWindow();
  while (*alive && modal_open_ && !Handlers().Failed()) Fl::wait();
  if (*alive) {
    modal_open_ = false;
    if (Handlers().Failed()) {
      // A handler failed: the window goes, and the failure comes out here.
      StopTimers();
      window_->hide();
      Fl::flush();
    }
    window_->clear_modal_states();
  }
  Handlers().RethrowFailure();
}

void FltkWindow::Hide() {
  // Clicks that wait behind the handler that hides the window come too late.
  Handlers().Drop();
  if (modal_open_) fltk::WakeLoop();
  modal_open_ = false;
  window_->hide();
  Fl::flush();
}

}  // namespace

std::unique_ptr<IWindow> FltkToolkit::Create(const WindowLayout& layout, IWindowEvents& events) {
  return std::make_unique<FltkWindow>(layout, events);
}

std::string FltkToolkit::ResolvedFamily(std::string_view face) {
  return fltk::ResolveFamily(face);
}

}  // namespace liaison
