// qt_x11_request close WINDOW: asks an X11 window to close, as a taskbar
// or a window manager does (WM_DELETE_WINDOW), which xdotool cannot.
// WINDOW in decimal or 0x hexadecimal. Exit code 1 when there is no X
// server or the window does not take the request.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcl/qt/X11.h"

using vclqt::X11Atom;

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "close") != 0) {
    std::fprintf(stderr, "usage: qt_x11_request close WINDOW\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "qt_x11_request: no X server\n");
    return 1;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
  xcb_client_message_event_t e = {};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = X11Atom(c, "WM_PROTOCOLS");
  e.data.data32[0] = X11Atom(c, "WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                  reinterpret_cast<const char*>(&e)));
  const int status = error == nullptr ? 0 : 1;
  std::free(error);
  xcb_disconnect(c);
  return status;
}
