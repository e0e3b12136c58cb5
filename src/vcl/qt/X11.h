// The X server beneath Qt's xcb platform, for what Qt does not tell the
// window manager and does not pass on.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vclqt {

// Qt's connection to the X server; nullptr on any other platform
// (offscreen, Wayland).
xcb_connection_t* X11Connection();
// The atom of that name; XCB_ATOM_NONE when the server gives none. Needs
// xcb alone, so that the tests' own X11 tools take it too.
inline xcb_atom_t X11Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

}  // namespace vclqt
