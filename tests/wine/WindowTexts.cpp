// A Windows program for the wine tests: reports the wizard window of
// liaison.exe as the window system holds it. It writes to the file named by
// its argument, in UTF-8, one line per item, fields separated by tabs:
//
//   acp     CODE_PAGE                    the system's 8-bit code page
//   dpi     DOTS_PER_INCH
//   client  WIDTH HEIGHT                 the wizard's client area, pixels
//   title   TEXT                         read with GetWindowTextW
//   text    CLASS TEXT                   each control with a text
//   lines   ROW LINES                    the lines that text wraps into in its
//                                        control's width (ROW: of the layout)
//   cut     ROW CLASS TEXT NEED_W NEED_H HAVE_W HAVE_H
//                                        a text that its control cannot show
//                                        whole: the room it needs, wrapped at
//                                        words in the control's own font, is
//                                        more than the control has
//   grown   ROW CLASS W H TABLE_W TABLE_H NEED_W NEED_H
//                                        a control with a text whose size is
//                                        not the one its row of the layout
//                                        gives at these dots per inch, with
//                                        the room its text needs, wrapped in
//                                        the layout's width
//   covers  ROW OTHER                    a control with a text overlaps
//                                        another control of its container
//                                        (OTHER: its row) that the layout
//                                        keeps apart from it
//   place   NAME:INDEX LEFT TOP WIDTH HEIGHT
//                                        every control of the layout (INDEX
//                                        -1 outside a group), in pixels of
//                                        the wizard's client area
//
// A control's font is the one its row of the wizard's layout table names
// (the program numbers its controls by row, from 100), at the system's dots
// per inch; the window system does not hand another process's fonts out.
// Exit status 0 when it found the window, 1 when not, 2 on a bad call.
//
// With --screen before the file's name, it writes only the screen's size as
// the window system holds it ("screen WIDTH HEIGHT"), with no wizard
// needed.
//
// A second argument after the file's name gives the dots per inch at which
// the wizard is to be read (its fonts and sizes), where it is not the
// system's: after --move-to-dpi.
//
// With --move-to-dpi DPI (and no file), it tells the wizard what Windows
// tells a window that moves to a monitor of DPI dots per inch: WM_DPICHANGED,
// with the window's place there (centred on the screen, the client area
// scaled from the system's dots per inch, the frame as it is). The place is
// written into the program's own memory, where the message's pointer leads.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wizard/Layout.h"

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 63);
  return name;
}

struct Report {
  FILE* out;
  int dpi;
};

// The program's control identifiers: the row in the layout plus this.
constexpr int kIdBase = 100;

std::wstring Wide(std::string_view utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

// The font of the layout's row `row` at `dpi`, as the program makes it:
// points to pixels, rounded down.
HFONT LayoutFont(int row, int dpi) {
  const liaison::WindowLayout& layout = liaison::FrmChangeResLayout();
  const liaison::FontLayout* font = layout.font;
  if (row >= 0 && static_cast<std::size_t>(row) < layout.controls.size() &&
      layout.controls[static_cast<std::size_t>(row)].font) {
    font = layout.controls[static_cast<std::size_t>(row)].font;
  }
  const int height = -(static_cast<int>(font->points * 100 + 0.5) * dpi / 7200);
  return CreateFontW(height, 0, 0, 0, font->bold ? FW_BOLD : FW_NORMAL, font->italic, FALSE, FALSE,
                     ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, Wide(font->face).c_str());
}

const liaison::ControlLayout* RowLayout(int row) {
  const liaison::WindowLayout& layout = liaison::FrmChangeResLayout();
  if (row < 0 || static_cast<std::size_t>(row) >= layout.controls.size()) return nullptr;
  return &layout.controls[static_cast<std::size_t>(row)];
}

// A length of the layout in pixels at `dpi`, rounded as the program does.
int Pixels(int twips, int dpi) {
  return (twips * dpi + 720) / 1440;
}

// The room `text` needs in `font`, wrapped at words in `width` pixels.
RECT Need(HDC dc, const std::wstring& text, int width, UINT format) {
  RECT need{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, format);
  return need;
}

// The controls of the same container that `control` overlaps on the
// screen although the layout keeps them apart.
void ReportCovered(FILE* out, HWND control, int row) {
  const liaison::ControlLayout* mine = RowLayout(row);
  RECT place;
  GetWindowRect(control, &place);
  for (HWND other = GetWindow(GetParent(control), GW_CHILD); other;
       other = GetWindow(other, GW_HWNDNEXT)) {
    const int other_row = GetDlgCtrlID(other) - kIdBase;
    const liaison::ControlLayout* theirs = RowLayout(other_row);
    if (other == control || !theirs) continue;
    RECT there;
    RECT both;
    GetWindowRect(other, &there);
    if (!IntersectRect(&both, &place, &there)) continue;
    const bool apart =
        mine->left + mine->width <= theirs->left || theirs->left + theirs->width <= mine->left ||
        mine->top + mine->height <= theirs->top || theirs->top + theirs->height <= mine->top;
    if (apart) std::fprintf(out, "covers\t%d\t%d\n", row, other_row);
  }
}

BOOL CALLBACK OneControl(HWND control, LPARAM data) {
  const Report& report = *reinterpret_cast<Report*>(data);
  FILE* out = report.out;
  if (const int row = GetDlgCtrlID(control) - kIdBase; RowLayout(row)) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetAncestor(control, GA_ROOT), reinterpret_cast<POINT*>(&place), 2);
    const liaison::ControlLayout* layout = RowLayout(row);
    std::fprintf(out, "place\t%.*s:%d\t%ld %ld %ld %ld\n", static_cast<int>(layout->name.size()),
                 layout->name.data(), layout->index, place.left, place.top,
                 place.right - place.left, place.bottom - place.top);
  }
  const std::wstring text = TextOf(control);
  if (text.empty()) return TRUE;
  const std::wstring kind = ClassOf(control);
  std::fprintf(out, "text\t%s\t%s\n", Utf8(kind).c_str(), Utf8(text).c_str());

  // The room the text has: a check box or an option button draws its mark
  // beside the text; a push button its edges around it.
  RECT client;
  GetClientRect(control, &client);
  int have_w = client.right;
  const int have_h = client.bottom;
  UINT format = DT_CALCRECT | DT_WORDBREAK;
  if (_wcsicmp(kind.c_str(), L"Button") == 0) {
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    if (style == BS_GROUPBOX) return TRUE;
    if (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON) {
      have_w -= 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
    } else {
      have_w -= GetSystemMetrics(SM_CXMENUCHECK) + 2 * GetSystemMetrics(SM_CXEDGE);
    }
  } else {
    format |= DT_NOPREFIX;
  }
  const HDC dc = GetDC(control);
  const int row = GetDlgCtrlID(control) - kIdBase;
  const HFONT font = LayoutFont(row, report.dpi);
  const HGDIOBJ old = SelectObject(dc, font);
  const RECT need = Need(dc, text, have_w, format);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  std::fprintf(out, "lines\t%d\t%ld\n", row,
               metrics.tmHeight > 0 ? need.bottom / metrics.tmHeight : 0L);
  // The size against the layout's, and the room the text needs in the
  // layout's width.
  RECT outer;
  GetWindowRect(control, &outer);
  const liaison::ControlLayout* table = RowLayout(row);
  if (table) {
    const int table_w = Pixels(table->width, report.dpi);
    const int table_h = Pixels(table->height, report.dpi);
    const int w = outer.right - outer.left;
    const int h = outer.bottom - outer.top;
    if (w != table_w || h != table_h) {
      const RECT in_table = Need(dc, text, table_w - (client.right - have_w), format);
      std::fprintf(out, "grown\t%d\t%s\t%d %d %d %d %ld %ld\n", row, Utf8(kind).c_str(), w, h,
                   table_w, table_h, in_table.right + (client.right - have_w), in_table.bottom);
    }
    ReportCovered(out, control, row);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(control, dc);
  if (need.right > have_w || need.bottom > have_h) {
    std::fprintf(out, "cut\t%d\t%s\t%s\t%ld %ld %d %d\n", row, Utf8(kind).c_str(),
                 Utf8(text).c_str(), need.right, need.bottom, have_w, have_h);
  }
  return TRUE;
}

// WM_DPICHANGED to the wizard, as for a move to a monitor of `dpi` dots per
// inch; the suggested place lies in the program's memory for the message.
bool MoveToDpi(HWND wizard, int dpi) {
  if (dpi <= 0) return false;
  const liaison::WindowLayout& layout = liaison::FrmChangeResLayout();
  RECT outer;
  RECT client;
  GetWindowRect(wizard, &outer);
  GetClientRect(wizard, &client);
  const int frame_w = (outer.right - outer.left) - client.right;
  const int frame_h = (outer.bottom - outer.top) - client.bottom;
  const int width = Pixels(layout.client_width, dpi) + frame_w;
  const int height = Pixels(layout.client_height, dpi) + frame_h;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const RECT suggested{left, top, left + width, top + height};
  DWORD process_id = 0;
  GetWindowThreadProcessId(wizard, &process_id);
  const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process_id);
  if (!process) return false;
  void* remote =
      VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  bool sent = false;
  if (remote && WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr)) {
    DWORD_PTR result = 0;
    sent = SendMessageTimeoutW(wizard, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                               reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 10000, &result) != 0;
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  // Sizes as they are on the screen, not scaled to 96 dots per inch.
  SetProcessDPIAware();
  if (argc == 3 && std::string(argv[1]) == "--screen") {
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 2;
    std::fprintf(out, "screen\t%d %d\n", GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN));
    std::fclose(out);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--move-to-dpi") {
    const HWND wizard = FindWindowW(L"LiaisonWindow", nullptr);
    if (!wizard) return 1;
    return MoveToDpi(wizard, std::atoi(argv[2])) ? 0 : 2;
  }
  if (argc != 2 && argc != 3) return 2;
  const HWND wizard = FindWindowW(L"LiaisonWindow", nullptr);
  if (!wizard) return 1;
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 2;
  const HDC screen = GetDC(nullptr);
  const int dpi = argc == 3 ? std::atoi(argv[2]) : GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  std::fprintf(out, "acp\t%u\n", GetACP());
  std::fprintf(out, "dpi\t%d\n", dpi);
  RECT client;
  GetClientRect(wizard, &client);
  std::fprintf(out, "client\t%ld %ld\n", client.right, client.bottom);
  std::fprintf(out, "title\t%s\n", Utf8(TextOf(wizard)).c_str());
  Report report{out, dpi};
  EnumChildWindows(wizard, OneControl, reinterpret_cast<LPARAM>(&report));
  std::fclose(out);
  return 0;
}
