/* The floor of scripts/bench: the least that any program must do to learn
 * the display mode. It opens the display, asks RandR for the primary output's
 * mode (the output that drives a CRTC when none is primary), prints it as
 * WxH and ends. It is linked with the X libraries exactly as the launcher is,
 * so that the two differ only in what they do. */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdio.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fputs("floor: cannot open the display\n", stderr);
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  RROutput primary = XRRGetOutputPrimary(display, root);
  int status = 1;
  for (int i = -1; resources != NULL && i < resources->noutput && status != 0; ++i) {
    RROutput output = i < 0 ? primary : resources->outputs[i];
    if (output == None) continue;
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (info != NULL && info->crtc != None) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
      if (crtc != NULL) {
        printf("%ux%u\n", crtc->width, crtc->height);
        status = 0;
        XRRFreeCrtcInfo(crtc);
      }
    }
    if (info != NULL) XRRFreeOutputInfo(info);
  }
  if (resources != NULL) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  if (status != 0) fputs("floor: no output drives a CRTC\n", stderr);
  return status;
}
