#include "platform/fltk/WindowManager.h"

#include <FL/x.H>

#include <string>

// FLTK makes a modal window transient for another window of the program
// unless this is set; the wizard is shown with no owner window.
extern int fl_disable_transient_for;

namespace liaison::fltk {

std::optional<FrameExtents> ReportedFrame(Fl_Window& window) {
  if (!window.shown()) return std::nullopt;
  const Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", True);
  if (extents == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<FrameExtents> frame;
  if (XGetWindowProperty(fl_display, fl_xid(&window), extents, 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
    const auto* values = reinterpret_cast<const long*>(data);
    frame = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                         static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  if (data) XFree(data);
  return frame;
}

void SendAbove(Fl_Window& window, bool above) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = fl_xid(&window);
  event.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = above ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False));
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(fl_display);
}

void MapTopLevel(Fl_Window& window, std::string_view title, bool above) {
  if (above) {
    // The state must be on the window before the window manager handles its
    // mapping: FLTK creates and maps in one go, so hold the server meanwhile.
    XGrabServer(fl_display);
  }
  fl_disable_transient_for = 1;
  window.show();
  fl_disable_transient_for = 0;
  // FLTK types the UTF-8 title as Latin-1 in WM_NAME; say what it is.
  const Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
  const std::string text(title);
  for (const Atom name : {XA_WM_NAME, XA_WM_ICON_NAME}) {
    XChangeProperty(fl_display, fl_xid(&window), name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }
  if (above) {
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom above_all = XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(fl_display, fl_xid(&window), state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&above_all), 1);
    XUngrabServer(fl_display);
    SendAbove(window, true);
  }
}

}  // namespace liaison::fltk
