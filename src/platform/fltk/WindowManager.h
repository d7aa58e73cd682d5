// What the FLTK layer says to the window manager through Xlib, beyond what
// FLTK says itself: the frame it reports, the keep-above state, and the
// title and owner of a window that comes up. Internal to the FLTK layer.
#pragma once

#include <FL/Fl_Window.H>

#include <optional>
#include <string_view>

namespace liaison::fltk {

// The window manager's frame around a window's client area, in pixels.
struct FrameExtents {
  int left, right, top, bottom;
};

// The frame that the window manager reports for the shown `window`
// (_NET_FRAME_EXTENTS), or nothing when it reports none.
std::optional<FrameExtents> ReportedFrame(Fl_Window& window);

// Asks the window manager to keep the shown `window` above ordinary
// windows, or to stop doing so.
void SendAbove(Fl_Window& window, bool above);

// Creates and maps `window` as a top-level window owned by no other window
// of the program, titled `title` in UTF-8, and kept above ordinary windows
// from its first mapping on when `above`.
void MapTopLevel(Fl_Window& window, std::string_view title, bool above);

}  // namespace liaison::fltk
