// The X server beneath Qt's xcb platform, for what Qt does not tell the
// window manager and does not pass on.
#pragma once

#include <xcb/xcb.h>

namespace vclqt {

// Qt's connection to the X server; nullptr on any other platform
// (offscreen, Wayland).
xcb_connection_t* X11Connection();
// The atom of that name; XCB_ATOM_NONE when the server gives none.
xcb_atom_t X11Atom(xcb_connection_t* c, const char* name);

}  // namespace vclqt
