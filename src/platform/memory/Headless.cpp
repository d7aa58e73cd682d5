/*
 * Keeps a window's control states in memory, so that tests can drive a layout without a real
 * toolkit. HeadlessToolkit::Create builds a HeadlessWindow from a WindowLayout, points it at the
 * toolkit's script and wraps it, so that the toolkit's `window` pointer is cleared when the
 * wrapper is destroyed. ShowModal runs the script's steps against the window until one of them
 * hides it. Steps use Click, KeyDown and Tick, which update checks and focus and report to
 * IWindowEvents. Changes to visibility or enablement go through KeepFocus, so the focus does not
 * stay on a control that can no longer take it.
 */
#include "platform/memory/Headless.h"

#include <stdexcept>

namespace liaison::memory {

// The outer size adds the frame: each side takes frame_left, and the bottom edge also counts as
// frame_left. A client of 4800 by 3600 twips with frame_left 60 and frame_top 330 gives 4920 by
// 3990.
HeadlessWindow::HeadlessWindow(const WindowLayout& window_layout, IWindowEvents& events)
    : layout(window_layout),
      outer_width_twips(window_layout.client_width + 2.0 * window_layout.frame_left),
      outer_height_twips(window_layout.client_height + window_layout.frame_top +
                         static_cast<double>(window_layout.frame_left)),
      events_(events) {
  controls_.reserve(layout.controls.size());
  for (const ControlLayout& c : layout.controls) {
    Control state;
    state.text.assign(c.text);
    state.visible = c.visible;
    // Only option and check controls start checked, and only when their layout value is 1. Only
    // progress controls take the layout value as their starting progress; every other kind starts
    // at 0.
    state.checked =
        (c.kind == ControlKind::kOption || c.kind == ControlKind::kCheck) && c.value == 1;
    state.value = c.kind == ControlKind::kProgress ? static_cast<float>(c.value) : 0.0f;
    state.maximum = static_cast<float>(c.maximum);
    controls_.push_back(state);
  }
}

void HeadlessWindow::SetText(int control, std::string_view text) {
  // at() throws std::out_of_range for an index outside the layout, here and in the other setters.
  controls_.at(static_cast<std::size_t>(control)).text.assign(text);
}
std::string HeadlessWindow::GetText(int control) const {
  return State(control).text;
}
void HeadlessWindow::SetVisible(int control, bool visible) {
  controls_.at(static_cast<std::size_t>(control)).visible = visible;
  // Hiding the focused control, or any container above it, moves the focus on to the next control
  // that can take it.
  KeepFocus();
}
void HeadlessWindow::SetEnabled(int control, bool enabled) {
  controls_.at(static_cast<std::size_t>(control)).enabled = enabled;
  KeepFocus();
}
bool HeadlessWindow::IsChecked(int control) const {
  return State(control).checked;
}
float HeadlessWindow::GetProgressMax(int control) const {
  return State(control).maximum;
}
float HeadlessWindow::GetProgress(int control) const {
  return State(control).value;
}
void HeadlessWindow::SetProgress(int control, float value) {
  auto& c = controls_.at(static_cast<std::size_t>(control));
  // Values outside 0 to the maximum throw rather than being clamped: with a maximum of 100, 101
  // throws and 100 is kept.
  if (value < 0 || value > c.maximum) throw std::out_of_range("progress value out of range");
  c.value = value;
}
void HeadlessWindow::SetTimerEnabled(int control, bool enabled) {
  controls_.at(static_cast<std::size_t>(control)).timer = enabled;
}
double HeadlessWindow::OuterWidth() const {
  return outer_width_twips;
}
double HeadlessWindow::OuterHeight() const {
  return outer_height_twips;
}

void HeadlessWindow::ShowModal() {
  shown = true;
  modal = true;
  // Each step is taken off the script before it runs. The loop ends only when a step calls Hide; a
  // script that runs out first is an error.
  while (modal) {
    if (script == nullptr || script->empty()) {
      throw std::logic_error("the test's script ended while the window was still open");
    }
    auto step = std::move(script->front());
    script->pop_front();
    step(*this);
  }
}

void HeadlessWindow::Hide() {
  shown = false;
  modal = false;
}

bool HeadlessWindow::Showing(int control) const {
  if (!shown) return false;
  // Walks up the container chain until it reaches a negative row. The control and every container
  // above it must be visible.
  for (int row = control; row >= 0;
       row = layout.controls[static_cast<std::size_t>(row)].container) {
    if (!State(row).visible) return false;
  }
  return true;
}

bool HeadlessWindow::Focusable(int control) const {
  return control >= 0 && layout.TakesFocus(control) && Showing(control) && State(control).enabled;
}

void HeadlessWindow::KeepFocus() {
  if (focus == kNoControl || Focusable(focus)) return;
  MoveFocus();
}

void HeadlessWindow::SetFocus(int control) {
  // A control that does not take the focus itself (a page) leaves it on the
  // window, and Tab goes on from that control's place.
  const bool to_window = control == kNoControl || !layout.TakesFocus(control);
  focus = to_window ? kNoControl : control;
  tab_from_ = to_window ? control : kNoControl;
}

void HeadlessWindow::MoveFocus() {
  // The place that SetFocus named counts only as long as no control has had
  // the focus since.
  if (focus != kNoControl) tab_from_ = kNoControl;
  // With no focused control, the search starts from the place that SetFocus left. NextFocus then
  // picks a row that Focusable accepts.
  focus = layout.NextFocus(focus != kNoControl ? focus : tab_from_,
                           [this](int row) { return Focusable(row); });
}

bool HeadlessWindow::KeyDown(Key key) {
  // A key that is already held counts as a repeat. Tab moves the focus even on a repeat, while
  // other keys click only on the first press.
  const bool repeat = !held_.insert(key).second;
  if (key == Key::kTab) {
    MoveFocus();
    return false;
  }
  if (repeat || !Focusable(focus)) return false;
  const ControlKind kind = layout.controls[static_cast<std::size_t>(focus)].kind;
  // Enter clicks only buttons and boxes; other keys click any kind of control that has the focus.
  if (key == Key::kEnter && kind != ControlKind::kButton && kind != ControlKind::kBox) return false;
  return Click(focus);
}

bool HeadlessWindow::Click(int control) {
  // A hidden or disabled control takes no click and raises no event.
  if (!Showing(control) || !State(control).enabled) return false;
  if (Focusable(control)) focus = control;
  const ControlLayout& c = layout.controls[static_cast<std::size_t>(control)];
  if (c.kind == ControlKind::kOption) {
    // Options that share a container form one group: all of them are cleared, then the clicked one
    // is set.
    for (std::size_t row = 0; row < layout.controls.size(); ++row) {
      if (layout.controls[row].kind == ControlKind::kOption &&
          layout.controls[row].container == c.container) {
        controls_[row].checked = false;
      }
    }
    controls_[static_cast<std::size_t>(control)].checked = true;
  } else if (c.kind == ControlKind::kCheck) {
    controls_[static_cast<std::size_t>(control)].checked = !State(control).checked;
  }
  events_.OnClick(control);
  return true;
}

bool HeadlessWindow::Tick(int control) {
  // A control whose timer is off ignores the tick and raises no event.
  if (!State(control).timer) return false;
  events_.OnTimer(control);
  return true;
}

std::unique_ptr<IWindow> HeadlessToolkit::Create(const WindowLayout& layout,
                                                 IWindowEvents& events) {
  // The window tells the toolkit when it goes, so that `window` never dangles.
  struct Owned final : IWindow {
    Owned(HeadlessToolkit& toolkit, std::unique_ptr<HeadlessWindow> inner)
        : toolkit_(toolkit), inner_(std::move(inner)) {}
    ~Owned() override {
      // Clears the pointer only while it still names this window, since a later Create may have
      // replaced it.
      if (toolkit_.window == inner_.get()) toolkit_.window = nullptr;
    }
    void SetText(int c, std::string_view t) override { inner_->SetText(c, t); }
    std::string GetText(int c) const override { return inner_->GetText(c); }
    void SetVisible(int c, bool v) override { inner_->SetVisible(c, v); }
    void SetEnabled(int c, bool e) override { inner_->SetEnabled(c, e); }
    bool IsChecked(int c) const override { return inner_->IsChecked(c); }
    float GetProgressMax(int c) const override { return inner_->GetProgressMax(c); }
    float GetProgress(int c) const override { return inner_->GetProgress(c); }
    void SetProgress(int c, float v) override { inner_->SetProgress(c, v); }
    void SetTimerEnabled(int c, bool e) override { inner_->SetTimerEnabled(c, e); }
    void SetFocus(int c) override { inner_->SetFocus(c); }
    double TwipsPerPixel() const override { return inner_->TwipsPerPixel(); }
    double OuterWidth() const override { return inner_->OuterWidth(); }
    double OuterHeight() const override { return inner_->OuterHeight(); }
    void SetLeft(std::int32_t t) override { inner_->SetLeft(t); }
    void SetTop(std::int32_t t) override { inner_->SetTop(t); }
    void SetZOrder(std::int32_t z) override { inner_->SetZOrder(z); }
    void ShowModal() override { inner_->ShowModal(); }
    void Show() override { inner_->Show(); }
    void Hide() override { inner_->Hide(); }

    HeadlessToolkit& toolkit_;
    std::unique_ptr<HeadlessWindow> inner_;
  };
  auto inner = std::make_unique<HeadlessWindow>(layout, events);
  // Every window from this toolkit shares the toolkit's script, so the steps run in one sequence
  // across windows.
  inner->script = &script;
  window = inner.get();
  ++created;
  return std::make_unique<Owned>(*this, std::move(inner));
}

}  // namespace liaison::memory
