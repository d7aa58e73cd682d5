// The GUI toolkit over native Win32 controls. A window is built from its
// WindowLayout: pages and frames are child containers, labels are statics,
// option buttons, check boxes and push buttons are buttons, a plain box is a
// container with a sunken edge that reports clicks, and the progress bar is
// the common-controls one. Keyboard navigation is the dialog manager's
// (IsDialogMessage) over the tab order of the layout. Windows and controls
// are Unicode ones, their texts set and read with the "W" functions, so
// that they show as written whatever the system's code page. Places, sizes,
// fonts and the edges of the plain boxes scale with the dots per inch of the
// monitor that shows the window, and again when the window moves to a
// monitor of another scale (WM_DPICHANGED).
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32Platform.h"
#include "wizard/HandlerQueue.h"
#include "wizard/Layout.h"

#include "platform/win32/Win32Api.h"

#include <commctrl.h>

#include "platform/win32/res/Resources.h"

namespace liaison::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"LiaisonWindow";
constexpr wchar_t kFrameClass[] = L"LiaisonFrame";
constexpr wchar_t kBoxClass[] = L"LiaisonBox";
// Control identifiers: the row in the layout plus this, so that none is
// IDOK or IDCANCEL, which the dialog manager sends for Enter and Escape.
constexpr int kIdBase = 100;

// Flags of a box, kept in its GWLP_USERDATA.
constexpr LONG_PTR kBoxMousePressed = 1;
constexpr LONG_PTR kBoxSpacePressed = 2;

// Bit 30 of a key message's lParam: the key was down before this message.
constexpr LPARAM kKeyWasDown = 0x40000000;

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// The system's dots per inch. The program declares itself aware of them,
// so this is the real figure rather than 96 for a stretched window.
int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The functions of user32 for monitors of different scales, which Windows
// has from Windows 10 (1607) on: looked up at run time, so that the program
// still starts on Windows 7 and 8, which run it at the system's dots per
// inch.
struct DpiFunctions {
  UINT(WINAPI* dpi_for_window)(HWND) = nullptr;
  BOOL(WINAPI* adjust_for_dpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
  int(WINAPI* metrics_for_dpi)(int, UINT) = nullptr;
};

template <typename Function>
void LookUp(HMODULE module, const char* name, Function& function) {
  // The cast from the generic FARPROC to the function's own type.
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const DpiFunctions& Dpi() {
  static const DpiFunctions functions = [] {
    DpiFunctions found;
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return found;
    LookUp(user32, "GetDpiForWindow", found.dpi_for_window);
    LookUp(user32, "AdjustWindowRectExForDpi", found.adjust_for_dpi);
    LookUp(user32, "GetSystemMetricsForDpi", found.metrics_for_dpi);
    return found;
  }();
  return functions;
}

// The dots per inch of the monitor that shows `window`.
int WindowDpi(HWND window) {
  const UINT dpi = Dpi().dpi_for_window ? Dpi().dpi_for_window(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

// A system metric at `dpi` (where Windows knows no other, at its own).
int MetricAt(int index, int dpi) {
  return Dpi().metrics_for_dpi ? Dpi().metrics_for_dpi(index, static_cast<UINT>(dpi))
                               : GetSystemMetrics(index);
}

// The outer rectangle of a window of `style` round a client area of `client`
// at `dpi`, whose title bar and borders are those of that dots per inch.
void AdjustAt(RECT& client, DWORD style, DWORD ex_style, int dpi) {
  if (Dpi().adjust_for_dpi) {
    Dpi().adjust_for_dpi(&client, style, FALSE, ex_style, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&client, style, FALSE, ex_style);
  }
}

// The sunken edge of a plain box is two lines (shadow outside, dark shadow
// inside; light below and to the right), together the layout's kBoxEdge
// thick at the window's dots per inch: one pixel each at 96, two at 192.
// The box keeps that thickness, in pixels, as a property.
constexpr wchar_t kEdgeProperty[] = L"LiaisonBoxEdge";

int BoxEdgeOf(HWND box) {
  const auto edge = reinterpret_cast<INT_PTR>(GetPropW(box, kEdgeProperty));
  return edge > 0 ? static_cast<int>(edge) : 2;
}

void FillBand(HDC dc, int left, int top, int right, int bottom, int colour) {
  const RECT band{left, top, right, bottom};
  if (right > left && bottom > top) FillRect(dc, &band, GetSysColorBrush(colour));
}

// Draws the sunken edge `edge` pixels thick inside `rect`: the top and left
// lines first, then the bottom and right ones, so that in a box thinner than
// two edges (the separator line) the light lines lie below the dark ones.
void DrawSunkenEdge(HDC dc, const RECT& rect, int edge) {
  const int outer = (edge + 1) / 2;
  const int inner = edge - outer;
  RECT r = rect;
  for (const auto& [thickness, dark, light] :
       {std::tuple{outer, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
        std::tuple{inner, COLOR_3DDKSHADOW, COLOR_3DLIGHT}}) {
    if (thickness <= 0) continue;
    FillBand(dc, r.left, r.top, r.right, r.top + thickness, dark);
    FillBand(dc, r.left, r.top, r.left + thickness, r.bottom, dark);
    FillBand(dc, r.left, r.bottom - thickness, r.right, r.bottom, light);
    FillBand(dc, r.right - thickness, r.top, r.right, r.bottom, light);
    r.left += thickness;
    r.top += thickness;
    r.right -= thickness;
    r.bottom -= thickness;
  }
}

// Why a window could not be made; the system does not always say (wine
// without a display, for one).
// `report`: the report, {1} the window's or control's name, {2} the reason.
std::string CreationFailure(const char* report, std::string_view name) {
  const DWORD error = GetLastError();
  return Tr(report,
            {name, error != 0 ? SystemMessage(error) : Tr("the window system gave no reason.")});
}

// Button texts show "&" as it is: the dialog manager would otherwise take
// it for the mark of a keyboard shortcut.
std::string EscapeAmpersands(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    escaped.push_back(c);
    if (c == '&') escaped.push_back('&');
  }
  return escaped;
}

std::string UnescapeAmpersands(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain.push_back(text[i]);
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return plain;
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return FromWide(text);
}

// Sets a window's text through the wide function, from UTF-8.
void SetWideText(HWND window, std::string_view text) {
  SetWindowTextW(window, ToWide(text).c_str());
}

void NotifyClick(HWND control) {
  SendMessageW(GetAncestor(control, GA_ROOT), WM_COMMAND,
               MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Children's notifications and colour requests go to the window itself,
// whatever container they sit in.
bool ForwardToRoot(HWND container, UINT message, WPARAM w_param, LPARAM l_param, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      result = SendMessageW(GetAncestor(container, GA_ROOT), message, w_param, l_param);
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM w_param, LPARAM l_param) {
  LRESULT result = 0;
  if (ForwardToRoot(frame, message, w_param, l_param, result)) return result;
  return DefWindowProcW(frame, message, w_param, l_param);
}

// A plain box: reports a click of the mouse (pressed and released over it)
// and, when it can take the focus, of the space bar (pressed and released)
// or Enter (pressed). Only a key that went down while the box had the focus
// counts: one that was down already when the focus came sends repeats only,
// which the box passes over.
LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM w_param, LPARAM l_param) {
  LRESULT result = 0;
  if (ForwardToRoot(box, message, w_param, l_param, result)) return result;
  const LONG_PTR flags = GetWindowLongPtrW(box, GWLP_USERDATA);
  const auto set_flags = [box](LONG_PTR value) { SetWindowLongPtrW(box, GWLP_USERDATA, value); };
  switch (message) {
    case WM_GETDLGCODE: {
      // Enter comes to the box itself rather than to the dialog manager,
      // which would not tell a fresh press from a repeat.
      const auto* key = reinterpret_cast<const MSG*>(l_param);
      const bool enter = key && (key->message == WM_KEYDOWN || key->message == WM_KEYUP) &&
                         key->wParam == VK_RETURN;
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON | (enter ? DLGC_WANTMESSAGE : 0);
    }
    case WM_LBUTTONDOWN:
      if (GetWindowLongPtrW(box, GWL_STYLE) & WS_TABSTOP) ::SetFocus(box);
      SetCapture(box);
      set_flags(flags | kBoxMousePressed);
      return 0;
    case WM_LBUTTONUP:
      if (flags & kBoxMousePressed) {
        set_flags(flags & ~kBoxMousePressed);
        ReleaseCapture();
        RECT client;
        GetClientRect(box, &client);
        const POINT at{static_cast<short>(LOWORD(l_param)), static_cast<short>(HIWORD(l_param))};
        if (PtInRect(&client, at)) NotifyClick(box);
      }
      return 0;
    case WM_CAPTURECHANGED:
      set_flags(flags & ~kBoxMousePressed);
      return 0;
    case WM_NCDESTROY:
      RemovePropW(box, kEdgeProperty);
      break;
    case WM_KEYDOWN:
      if (w_param == VK_SPACE) {
        if (!(l_param & kKeyWasDown)) set_flags(flags | kBoxSpacePressed);
        return 0;
      }
      if (w_param == VK_RETURN) {
        if (!(l_param & kKeyWasDown)) NotifyClick(box);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (w_param == VK_SPACE && (flags & kBoxSpacePressed)) {
        set_flags(flags & ~kBoxSpacePressed);
        NotifyClick(box);
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      set_flags(flags & ~kBoxSpacePressed);
      InvalidateRect(box, nullptr, TRUE);
      break;
    case WM_PAINT: {
      // The sunken edge is drawn here rather than left to the window
      // system, which draws no edge round a box too thin to have a client
      // area (the separator line), and draws it one pixel a line at any
      // dots per inch.
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(box, &paint);
      RECT client;
      GetClientRect(box, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      const int edge = BoxEdgeOf(box);
      DrawSunkenEdge(dc, client, edge);
      if (GetFocus() == box) {
        InflateRect(&client, -2 * edge, -2 * edge);
        DrawFocusRect(dc, &client);
      }
      EndPaint(box, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(box, message, w_param, l_param);
}

class Window final : public NativeWindow {
 public:
  Window(const WindowLayout& layout, IWindowEvents& events);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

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
  double TwipsPerPixel() const override { return 1440.0 / dpi_; }
  double OuterWidth() const override;
  double OuterHeight() const override;
  void SetLeft(std::int32_t twips) override;
  void SetTop(std::int32_t twips) override;
  void SetZOrder(std::int32_t insert_after) override;
  void ShowModal() override;
  void Show() override;
  void Hide() override;

  void* Handle() const override { return hwnd_; }
  void* ControlHandle(int control) const override { return controls_.at(Row(control)); }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param);

 private:
  enum class EventKind { kClick, kTimer, kClose };
  struct Event {
    EventKind kind;
    int control;
  };

  LRESULT OnMessage(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param);
  void OnCommand(WPARAM w_param, LPARAM l_param);
  void CreateControls(int container, HWND parent);
  HWND CreateControl(int row, HWND parent, bool starts_group);
  // Where control `row` lies in its container, in pixels at the window's
  // dots per inch.
  RECT PlaceOf(int row) const;
  // The window's outer size for the layout's client area at the window's
  // dots per inch.
  SIZE OuterSize() const;
  // Where a window of `size` goes: centred on the screen when the layout
  // asks so, else at `left` and `top`.
  POINT PlaceFor(SIZE size, int left, int top) const;
  HFONT FontFor(const FontLayout* font);
  void FitLabel(int row, const std::wstring& text);
  void SetIcons();
  // The window moved to a monitor of `dpi` dots per inch: new fonts, places
  // and sizes, and the window at `suggested`, the place that Windows
  // proposes for it there.
  void Rescale(int dpi, const RECT& suggested);
  void Destroy();

  // Pixels of a length in twips, at the window's dots per inch.
  int Pixels(double twips) const { return TwipsToPixels(twips, dpi_); }
  // The thickness of a plain box's sunken edge, in pixels.
  int BoxEdge() const { return std::max(2, Pixels(kBoxEdge)); }
  int Row(int control) const;
  const ControlLayout& LayoutOf(int control, ControlKind kind) const;
  int RowOf(HWND control) const;
  void UpdateOptionTabStops(int container);
  void FocusFirst();
  // Whether control `row` is shown and enabled with all its containers.
  bool Usable(int row) const;
  // Whether control `row` can take the focus now: a usable tab stop.
  bool CanTakeFocus(int row) const;
  // After a control was hidden or disabled: hands the focus on from `had`
  // when that can no longer hold it.
  void KeepFocus(HWND had);
  // Gives the focus to the next control in tab order after `row`, or to the
  // window itself when none can take it.
  void FocusAfter(int row);
  // Tab or Shift+Tab while the window itself has the focus: the focus goes
  // on from the place that SetFocus named, or from the start. Returns
  // whether `message` was such a key.
  bool TabFromWindow(const MSG& message);

  void Fire(Event event);
  void Dispatch(const Event& event);

  const WindowLayout& layout_;
  IWindowEvents& events_;
  int dpi_ = SystemDpi();  // of the monitor that shows the window
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  HWND hwnd_ = nullptr;
  std::vector<HWND> controls_;      // by row; null for the timer
  std::vector<HWND> frame_boxes_;   // the group box of a frame with a border
  std::vector<std::string> texts_;  // of controls without a text of their own
  std::vector<float> progress_;
  std::vector<bool> timer_on_;
  std::map<const FontLayout*, HFONT> fonts_;
  HICON big_icon_ = nullptr;    // of the title bar and the task switcher
  HICON small_icon_ = nullptr;  // at the window's dots per inch
  // Where the focus goes when the window is activated: a control, the
  // window itself (no control), or null for the first control.
  HWND saved_focus_ = nullptr;
  // While the window itself has the focus: the control (a page) from whose
  // place in tab order Tab goes on, or kNoControl for the start.
  int tab_from_ = kNoControl;

  // A handler's exception ends the modal loop and comes out of
  // ShowModal(); it never crosses the window procedure.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HandlerQueue handlers_;
  bool end_modal_ = false;
};

// The top-level windows of the thread that a modal window disables.
struct DisabledWindows {
  HWND modal;
  std::vector<HWND> windows;
};

BOOL CALLBACK DisableOther(HWND window, LPARAM data) {
  auto& disabled = *reinterpret_cast<DisabledWindows*>(data);
  if (window != disabled.modal && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    disabled.windows.push_back(window);
  }
  return TRUE;
}

void RegisterClasses() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.hInstance = Instance();
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpfnWndProc = Window::Proc;
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);
    window_class.lpfnWndProc = FrameProc;
    window_class.lpszClassName = kFrameClass;
    RegisterClassExW(&window_class);
    window_class.lpfnWndProc = BoxProc;
    window_class.lpszClassName = kBoxClass;
    RegisterClassExW(&window_class);
    return true;
  }();
  (void)registered;
}

Window::Window(const WindowLayout& layout, IWindowEvents& events)
    : layout_(layout), events_(events) {
  const std::size_t count = layout.controls.size();
  controls_.assign(count, nullptr);
  frame_boxes_.assign(count, nullptr);
  texts_.assign(count, std::string());
  progress_.assign(count, 0.0f);
  timer_on_.assign(count, false);
  RegisterClasses();

  style_ = layout.border == BorderStyle::kFixedSingle ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU
                                                      : WS_OVERLAPPEDWINDOW;
  style_ |= WS_CLIPCHILDREN;
  SIZE size = OuterSize();
  const POINT at = PlaceFor(size, CW_USEDEFAULT, 0);
  if (!CreateWindowExW(ex_style_, kWindowClass, ToWide(layout.caption).c_str(), style_, at.x, at.y,
                       size.cx, size.cy, nullptr, nullptr, Instance(), this)) {
    throw Error(Error::Kind::kNoDisplay,
                CreationFailure(N_("Cannot create the window {1}: {2}"), layout.name));
  }
  try {
    // The monitor that shows the window may have a scale of its own: the
    // window takes its dots per inch before it has controls.
    if (const int dpi = WindowDpi(hwnd_); dpi != dpi_) {
      dpi_ = dpi;
      RECT now;
      GetWindowRect(hwnd_, &now);
      size = OuterSize();
      const POINT place = PlaceFor(size, now.left, now.top);
      SetWindowPos(hwnd_, nullptr, place.x, place.y, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(layout.font)), FALSE);
    SetIcons();
    CreateControls(-1, hwnd_);
  } catch (...) {
    Destroy();
    throw;
  }
}

Window::~Window() {
  Destroy();
  *alive_ = false;
}

void Window::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    for (std::size_t row = 0; row < timer_on_.size(); ++row) {
      if (timer_on_[row]) KillTimer(hwnd_, kIdBase + row);
    }
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  for (const auto& [layout, font] : fonts_) DeleteObject(font);
  fonts_.clear();
  for (HICON* icon : {&big_icon_, &small_icon_}) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

HFONT Window::FontFor(const FontLayout* font) {
  if (!font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const auto found = fonts_.find(font);
  if (found != fonts_.end()) return found->second;
  // Points to pixels at the window's dots per inch (9.75 pt: 13 pixels at
  // 96), rounded down: a text never grows faster than the places and sizes
  // that hold it, which scale exactly.
  const int height = -(static_cast<int>(std::lround(font->points * 100)) * dpi_ / 7200);
  const HFONT created =
      CreateFontW(height, 0, 0, 0, font->bold ? FW_BOLD : FW_NORMAL, font->italic, FALSE, FALSE,
                  ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_SWISS, ToWide(font->face).c_str());
  fonts_[font] = created;
  return created;
}

// A label grows to hold its text, measured as the label draws it (see
// WindowLayout::GrownLabel).
void Window::FitLabel(int row, const std::wstring& text) {
  const ControlLayout& control = layout_.controls[static_cast<std::size_t>(row)];
  const HWND label = controls_[row];
  PixelSize need{Pixels(control.width), 0};
  if (!text.empty()) {
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, FontFor(control.font ? control.font : layout_.font));
    RECT measured{0, 0, need.width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    need = {static_cast<int>(measured.right), static_cast<int>(measured.bottom)};
  }
  const PixelSize size = layout_.GrownLabel(row, need, dpi_);
  RECT now;
  GetClientRect(label, &now);
  if (now.right != size.width || now.bottom != size.height) {
    SetWindowPos(label, nullptr, 0, 0, size.width, size.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(GetParent(label), nullptr, TRUE);
  }
}

// The children of one container, in their tab order, which is also their
// order for the dialog manager. Option buttons that follow one another form
// one group; every other control starts a group of its own.
void Window::CreateControls(int container, HWND parent) {
  bool after_option = false;
  for (const int row : layout_.ControlsIn(container)) {
    const ControlLayout& control = layout_.controls[row];
    const bool is_option = control.kind == ControlKind::kOption;
    const HWND created = CreateControl(row, parent, !(is_option && after_option));
    after_option = is_option;
    if (control.kind == ControlKind::kFrame || control.kind == ControlKind::kBox) {
      CreateControls(row, created);
    }
    if (control.kind == ControlKind::kFrame && control.border) {
      // Made last, so that it lies below the frame's controls.
      const HWND group_box = CreateWindowExW(
          0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX, 0, 0,
          Pixels(control.width), Pixels(control.height), created, nullptr, Instance(), nullptr);
      SendMessageW(group_box, WM_SETFONT,
                   reinterpret_cast<WPARAM>(FontFor(control.font ? control.font : layout_.font)),
                   FALSE);
      frame_boxes_[row] = group_box;
      SetText(row, control.text);
    }
  }
  // A plain box that holds nothing (the separator line above the buttons)
  // lies above the pages beside it: the pages reach into it by a row or two
  // of pixels, depending on the dots per inch, and would cover its edge.
  // It takes no focus, so the order of the keyboard stays as it is.
  for (const int row : layout_.ControlsIn(container)) {
    if (layout_.controls[row].kind == ControlKind::kBox && !layout_.TakesFocus(row)) {
      SetWindowPos(controls_[row], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  UpdateOptionTabStops(container);
}

HWND Window::CreateControl(int row, HWND parent, bool starts_group) {
  const ControlLayout& control = layout_.controls[row];
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (control.visible) style |= WS_VISIBLE;
  if (starts_group) style |= WS_GROUP;
  DWORD ex_style = 0;
  const wchar_t* window_class = L"STATIC";
  switch (control.kind) {
    case ControlKind::kFrame:
      window_class = kFrameClass;
      style |= WS_CLIPCHILDREN;
      ex_style |= WS_EX_CONTROLPARENT;
      break;
    case ControlKind::kBox: {
      window_class = kBoxClass;
      style |= WS_CLIPCHILDREN;
      // A box that holds controls serves as a button: the keyboard reaches it.
      if (layout_.TakesFocus(row)) style |= WS_TABSTOP;
      break;
    }
    case ControlKind::kLabel:
      style |= SS_NOTIFY | SS_NOPREFIX | (control.align == Align::kCenter ? SS_CENTER : SS_LEFT);
      break;
    case ControlKind::kOption:
      window_class = L"BUTTON";
      style |= BS_AUTORADIOBUTTON | BS_MULTILINE;
      break;
    case ControlKind::kCheck:
      window_class = L"BUTTON";
      style |= BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP;
      break;
    case ControlKind::kButton:
      window_class = L"BUTTON";
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case ControlKind::kProgress:
      window_class = PROGRESS_CLASSW;
      break;
    case ControlKind::kTimer:
      return nullptr;
  }
  const RECT place = PlaceOf(row);
  const HWND created = CreateWindowExW(ex_style, window_class, L"", style, place.left, place.top,
                                       place.right - place.left, place.bottom - place.top, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdBase + row)),
                                       Instance(), nullptr);
  if (!created) {
    throw Error(Error::Kind::kNoDisplay,
                CreationFailure(N_("Cannot create the control {1}: {2}"), control.name));
  }
  controls_[row] = created;
  if (control.kind == ControlKind::kBox) {
    SetPropW(created, kEdgeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(BoxEdge())));
  }
  SendMessageW(created, WM_SETFONT,
               reinterpret_cast<WPARAM>(FontFor(control.font ? control.font : layout_.font)),
               FALSE);
  switch (control.kind) {
    case ControlKind::kOption:
    case ControlKind::kCheck:
      SendMessageW(created, BM_SETCHECK, control.value == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::kProgress:
      SendMessageW(created, PBM_SETRANGE32, 0, control.maximum);
      SendMessageW(created, PBM_SETPOS, static_cast<WPARAM>(control.value), 0);
      progress_[row] = static_cast<float>(control.value);
      break;
    default:
      break;
  }
  SetText(row, control.text);
  return created;
}

RECT Window::PlaceOf(int row) const {
  const ControlLayout& control = layout_.controls[static_cast<std::size_t>(row)];
  // Inside a box, positions count from within its sunken edge.
  const bool in_box =
      control.container >= 0 && layout_.controls[control.container].kind == ControlKind::kBox;
  const int inset = in_box ? BoxEdge() : 0;
  const int left = Pixels(control.left) + inset;
  const int top = Pixels(control.top) + inset;
  return {left, top, left + Pixels(control.width), top + Pixels(control.height)};
}

SIZE Window::OuterSize() const {
  RECT outer{0, 0, Pixels(layout_.client_width), Pixels(layout_.client_height)};
  AdjustAt(outer, style_, ex_style_, dpi_);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

POINT Window::PlaceFor(SIZE size, int left, int top) const {
  if (!layout_.centred) return {left, top};
  return {(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2,
          (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
}

// The program's icon in the sizes of the title bar and of the task
// switcher at the window's dots per inch.
void Window::SetIcons() {
  if (!layout_.has_icon) return;
  // Loaded for the window itself (a shared icon would be the first size
  // loaded, whatever the size asked for); the former ones go once replaced.
  for (auto& [which, size_x, size_y, held] :
       {std::tuple<WPARAM, int, int, HICON&>{ICON_BIG, SM_CXICON, SM_CYICON, big_icon_},
        std::tuple<WPARAM, int, int, HICON&>{ICON_SMALL, SM_CXSMICON, SM_CYSMICON, small_icon_}}) {
    const auto icon =
        static_cast<HICON>(LoadImageA(Instance(), MAKEINTRESOURCEA(LIAISON_ICON), IMAGE_ICON,
                                      MetricAt(size_x, dpi_), MetricAt(size_y, dpi_), 0));
    if (!icon) continue;
    SendMessageW(hwnd_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    if (held) DestroyIcon(held);
    held = icon;
  }
}

void Window::Rescale(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  // New fonts for every control; the former ones go once nothing uses them.
  std::map<const FontLayout*, HFONT> former;
  former.swap(fonts_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(layout_.font)), FALSE);
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  for (std::size_t row = 0; row < controls_.size(); ++row) {
    const HWND control = controls_[row];
    if (!control) continue;
    const ControlLayout& layout = layout_.controls[row];
    const HFONT font = FontFor(layout.font ? layout.font : layout_.font);
    const RECT place = PlaceOf(static_cast<int>(row));
    SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (layout.kind == ControlKind::kBox) {
      SetPropW(control, kEdgeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(BoxEdge())));
    }
    if (const HWND group_box = frame_boxes_[row]) {
      SetWindowPos(group_box, nullptr, 0, 0, Pixels(layout.width), Pixels(layout.height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      SendMessageW(group_box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // A label grows again to hold its text in the new font.
    if (layout.kind == ControlKind::kLabel) FitLabel(static_cast<int>(row), ToWide(GetText(row)));
  }
  for (const auto& [layout, font] : former) DeleteObject(font);
  SetIcons();
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

int Window::Row(int control) const {
  if (control < 0 || static_cast<std::size_t>(control) >= layout_.controls.size()) {
    throw Error(Error::Kind::kInvalidArgument,
                Tr("The window {1} has no control {2}.", {layout_.name, std::to_string(control)}));
  }
  return control;
}

const ControlLayout& Window::LayoutOf(int control, ControlKind kind) const {
  const ControlLayout& layout = layout_.controls[static_cast<std::size_t>(Row(control))];
  if (layout.kind != kind) {
    throw Error(
        Error::Kind::kInvalidArgument,
        Tr("The control {1} of {2} does not support this operation.", {layout.name, layout_.name}));
  }
  return layout;
}

int Window::RowOf(HWND control) const {
  if (!control) return -1;
  const int row = GetDlgCtrlID(control) - kIdBase;
  if (row < 0 || static_cast<std::size_t>(row) >= controls_.size()) return -1;
  return controls_[row] == control ? row : -1;
}

// Only the selected option button of a group is a tab stop (the first one
// when none is selected), as in a dialog: Tab enters the group at the
// selected option and the arrow keys move within it.
void Window::UpdateOptionTabStops(int container) {
  std::vector<HWND> options;
  HWND selected = nullptr;
  for (const int row : layout_.ControlsIn(container)) {
    if (layout_.controls[row].kind != ControlKind::kOption) continue;
    options.push_back(controls_[row]);
    if (!selected && SendMessageW(controls_[row], BM_GETCHECK, 0, 0) == BST_CHECKED) {
      selected = controls_[row];
    }
  }
  if (options.empty()) return;
  if (!selected) selected = options.front();
  for (const HWND option : options) {
    LONG_PTR style = GetWindowLongPtrW(option, GWL_STYLE);
    style =
        option == selected ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    SetWindowLongPtrW(option, GWL_STYLE, style);
  }
}

void Window::FocusFirst() {
  const HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  ::SetFocus(first ? first : hwnd_);
}

bool Window::Usable(int row) const {
  const HWND control = controls_[row];
  if (!control || !IsWindowVisible(control)) return false;
  for (HWND up = control; up && up != hwnd_; up = GetParent(up)) {
    if (!IsWindowEnabled(up)) return false;
  }
  return true;
}

bool Window::CanTakeFocus(int row) const {
  return Usable(row) && (GetWindowLongPtrW(controls_[row], GWL_STYLE) & WS_TABSTOP) != 0;
}

// The system takes the focus from a control that is hidden or disabled (to
// its container or to no window): it moves on to the next control in tab
// order, so that the keyboard keeps working. On the window itself it stays.
// An inactive window hands it on when it is activated again.
void Window::KeepFocus(HWND had) {
  if (GetActiveWindow() != hwnd_) return;
  const int row = RowOf(had);
  if (row < 0 || Usable(row)) return;
  FocusAfter(row);
}

void Window::FocusAfter(int row) {
  const int next =
      layout_.NextFocus(row, [this](int candidate) { return CanTakeFocus(candidate); });
  if (next == kNoControl) tab_from_ = kNoControl;
  ::SetFocus(next != kNoControl ? controls_[next] : hwnd_);
}

bool Window::TabFromWindow(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || message.hwnd != hwnd_ ||
      GetFocus() != hwnd_ || (GetKeyState(VK_CONTROL) & 0x8000) ||
      (GetKeyState(VK_MENU) & 0x8000)) {
    return false;
  }
  const bool backwards = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const int next = layout_.NextFocus(
      tab_from_, [this](int candidate) { return CanTakeFocus(candidate); }, backwards);
  if (next != kNoControl) ::SetFocus(controls_[next]);
  return true;
}

void Window::SetFocus(int control) {
  // A control that does not take the focus itself (a page) leaves it on
  // the window, and Tab goes on from that control's place.
  const bool to_window = control == kNoControl || !layout_.TakesFocus(Row(control));
  tab_from_ = to_window ? control : kNoControl;
  const HWND target = to_window ? hwnd_ : controls_[control];
  if (!target) {
    throw Error(Error::Kind::kInvalidArgument,
                Tr("The control {1} cannot take the focus.", {layout_.controls[control].name}));
  }
  // An inactive window takes it when it is activated again.
  saved_focus_ = target;
  if (GetActiveWindow() == hwnd_) ::SetFocus(target);
}

void Window::SetText(int control, std::string_view text) {
  const ControlLayout& layout = layout_.controls[static_cast<std::size_t>(Row(control))];
  switch (layout.kind) {
    case ControlKind::kLabel:
      SetWideText(controls_[control], text);
      FitLabel(control, ToWide(text));
      break;
    case ControlKind::kOption:
    case ControlKind::kCheck:
    case ControlKind::kButton:
      SetWideText(controls_[control], EscapeAmpersands(text));
      break;
    default:
      if (frame_boxes_[control]) {
        SetWideText(frame_boxes_[control], EscapeAmpersands(text));
      }
      texts_[control].assign(text);
      break;
  }
}

std::string Window::GetText(int control) const {
  const ControlLayout& layout = layout_.controls[static_cast<std::size_t>(Row(control))];
  switch (layout.kind) {
    case ControlKind::kLabel:
      return WindowText(controls_[control]);
    case ControlKind::kOption:
    case ControlKind::kCheck:
    case ControlKind::kButton:
      return UnescapeAmpersands(WindowText(controls_[control]));
    default:
      return texts_[control];
  }
}

void Window::SetVisible(int control, bool visible) {
  const HWND window = controls_[Row(control)];
  if (!window) {
    throw Error(Error::Kind::kInvalidArgument,
                Tr("The control {1} cannot be shown.", {layout_.controls[control].name}));
  }
  const HWND had = GetFocus();
  ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
  KeepFocus(had);
}

void Window::SetEnabled(int control, bool enabled) {
  const HWND window = controls_[Row(control)];
  if (!window) {
    throw Error(Error::Kind::kInvalidArgument, Tr("The control {1} cannot be enabled or disabled.",
                                                  {layout_.controls[control].name}));
  }
  const HWND had = GetFocus();
  EnableWindow(window, enabled ? TRUE : FALSE);
  KeepFocus(had);
}

bool Window::IsChecked(int control) const {
  const ControlKind kind = layout_.controls[static_cast<std::size_t>(Row(control))].kind;
  if (kind != ControlKind::kOption && kind != ControlKind::kCheck) {
    LayoutOf(control, ControlKind::kCheck);  // reports the misuse
  }
  return SendMessageW(controls_[control], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

float Window::GetProgressMax(int control) const {
  LayoutOf(control, ControlKind::kProgress);
  return static_cast<float>(SendMessageW(controls_[control], PBM_GETRANGE, FALSE, 0));
}

float Window::GetProgress(int control) const {
  LayoutOf(control, ControlKind::kProgress);
  return progress_[control];
}

void Window::SetProgress(int control, float value) {
  LayoutOf(control, ControlKind::kProgress);
  const float maximum = GetProgressMax(control);
  if (!(value >= 0.0f && value <= maximum)) {
    throw Error(Error::Kind::kInvalidArgument,
                Tr("Invalid property value: {1} for the progress bar {2}.",
                   {std::to_string(value), layout_.controls[control].name}));
  }
  progress_[control] = value;
  SendMessageW(controls_[control], PBM_SETPOS, static_cast<WPARAM>(std::lround(value)), 0);
}

void Window::SetTimerEnabled(int control, bool enabled) {
  const ControlLayout& timer = LayoutOf(control, ControlKind::kTimer);
  const auto id = static_cast<UINT_PTR>(kIdBase + control);
  if (enabled && timer.interval > 0) {
    SetTimer(hwnd_, id, static_cast<UINT>(timer.interval), nullptr);
  } else {
    KillTimer(hwnd_, id);
  }
  timer_on_[control] = enabled;
}

double Window::OuterWidth() const {
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  return static_cast<double>(outer.right - outer.left) * TwipsPerPixel();
}

double Window::OuterHeight() const {
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  return static_cast<double>(outer.bottom - outer.top) * TwipsPerPixel();
}

void Window::SetLeft(std::int32_t twips) {
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  SetWindowPos(hwnd_, nullptr, Pixels(twips), outer.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetTop(std::int32_t twips) {
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  SetWindowPos(hwnd_, nullptr, outer.left, Pixels(twips), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetZOrder(std::int32_t insert_after) {
  SetWindowPos(hwnd_, reinterpret_cast<HWND>(static_cast<INT_PTR>(insert_after)), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
}

void Window::ShowModal() {
  handlers_.RethrowFailure();
  // The program's other windows take no input while this one is up.
  DisabledWindows disabled{hwnd_, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&disabled));

  end_modal_ = false;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  const std::shared_ptr<bool> alive = alive_;
  bool quit = false;
  WPARAM quit_code = 0;
  while (*alive && !end_modal_) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      quit = true;
      quit_code = got == 0 ? message.wParam : 0;
      break;
    }
    if (TabFromWindow(message)) continue;
    if (!IsDialogMessageW(hwnd_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  for (const HWND window : disabled.windows) {
    if (IsWindow(window)) EnableWindow(window, TRUE);
  }
  if (!*alive) return;
  if (quit) {
    PostQuitMessage(static_cast<int>(quit_code));  // for the loop further out, if any
    throw Error(Error::Kind::kNoDisplay,
                Tr("The window system ended the message loop of {1}.", {layout_.name}));
  }
  handlers_.RethrowFailure();
}

void Window::Show() {
  end_modal_ = false;
  ShowWindow(hwnd_, SW_SHOW);
}

void Window::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
  end_modal_ = true;
  // Events that wait behind the handler that hides the window come too late.
  handlers_.Drop();
}

void Window::Fire(Event event) {
  const std::shared_ptr<bool> alive = alive_;
  handlers_.Run([this, event] { Dispatch(event); });
  // A handler's failure ends the modal loop, unless the window went with it.
  if (*alive && handlers_.Failed()) end_modal_ = true;
}

void Window::Dispatch(const Event& event) {
  switch (event.kind) {
    case EventKind::kClick:
      events_.OnClick(event.control);
      break;
    case EventKind::kTimer:
      if (timer_on_[event.control]) events_.OnTimer(event.control);
      break;
    case EventKind::kClose:
      events_.OnCloseRequest();
      break;
  }
}

void Window::OnCommand(WPARAM w_param, LPARAM l_param) {
  const int id = LOWORD(w_param);
  const int code = HIWORD(w_param);
  const auto from = reinterpret_cast<HWND>(l_param);
  if (!from) {
    // From the dialog manager: Enter clicks the push button or box that has
    // the focus (neither button is the default); Escape does nothing.
    if (id != IDOK) return;
    const HWND focus = GetFocus();
    const int row = RowOf(focus);
    if (row < 0 || !IsWindowEnabled(focus)) return;
    const ControlKind kind = layout_.controls[row].kind;
    if (kind == ControlKind::kButton || kind == ControlKind::kBox) {
      Fire({EventKind::kClick, row});
    }
    return;
  }
  const int row = RowOf(from);
  if (row < 0) return;
  switch (layout_.controls[row].kind) {
    case ControlKind::kLabel:
      if (code == STN_CLICKED) Fire({EventKind::kClick, row});
      break;
    case ControlKind::kOption:
      if (code == BN_CLICKED) {
        UpdateOptionTabStops(layout_.controls[row].container);
        Fire({EventKind::kClick, row});
      }
      break;
    case ControlKind::kCheck:
    case ControlKind::kButton:
    case ControlKind::kBox:
      if (code == BN_CLICKED) Fire({EventKind::kClick, row});
      break;
    default:
      break;
  }
}

LRESULT Window::OnMessage(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(w_param, l_param);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto dc = reinterpret_cast<HDC>(w_param);
      const int row = RowOf(reinterpret_cast<HWND>(l_param));
      const Colour* colour = row >= 0 ? layout_.controls[row].colour : nullptr;
      SetTextColor(
          dc, colour ? RGB(colour->red, colour->green, colour->blue) : GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_TIMER: {
      const int row = static_cast<int>(w_param) - kIdBase;
      if (row >= 0 && static_cast<std::size_t>(row) < timer_on_.size() && timer_on_[row]) {
        Fire({EventKind::kTimer, row});
      }
      return 0;
    }
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or that monitor's scale
      // changed: the new dots per inch (the same across and down) and the
      // place that Windows suggests there.
      Rescale(HIWORD(w_param), *reinterpret_cast<const RECT*>(l_param));
      return 0;
    case WM_CLOSE:
      // The window stays: the handler decides.
      Fire({EventKind::kClose, -1});
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w_param) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) saved_focus_ = focus;
      } else if (!HIWORD(w_param)) {
        if (saved_focus_ == hwnd) {
          ::SetFocus(hwnd);
        } else if (const int row = RowOf(saved_focus_); row >= 0 && Usable(row)) {
          ::SetFocus(saved_focus_);
        } else if (row >= 0) {
          // Hidden or disabled while the window was inactive.
          FocusAfter(row);
        } else {
          FocusFirst();
        }
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, w_param, l_param);
  }
}

LRESULT CALLBACK Window::Proc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(l_param)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (!window) return DefWindowProcW(hwnd, message, w_param, l_param);
  return window->OnMessage(hwnd, message, w_param, l_param);
}

}  // namespace

Toolkit::Toolkit() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&controls);
}

std::unique_ptr<IWindow> Toolkit::Create(const WindowLayout& layout, IWindowEvents& events) {
  return std::make_unique<Window>(layout, events);
}

}  // namespace liaison::win32
