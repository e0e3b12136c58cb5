#!/usr/bin/python3
# A drag and drop of files on an X11 window, as a file manager makes it
# (the XDND protocol, version 5): the XdndAware window under the point is
# sent XdndEnter and XdndPosition; once its XdndStatus accepts, XdndDrop,
# and the drop is done when XdndFinished comes and says it was taken.
# Meanwhile the window's requests for the XdndSelection are answered with
# the text/uri-list.
#
#   xdnd-drop.py [--action copy|move] [--before-drop COMMAND | --quit] X Y NAME...
#
# A NAME that starts with "/" is a local path, sent as a file:/// URI with
# every byte outside [A-Za-z0-9/._~-] escaped; any other is sent as it is.
# COMMAND runs (by sh) once the window has accepted, before the drop.
# Prints "dropped" (exit code 0) or "refused" (1: the status did not
# accept, and the drag then leaves; or the drop was not taken); 2 when no
# window there takes drops, or when an answer did not come within the
# deadline (20 s each). With --quit the source is gone once the status
# has come, without a drop or a leave, as a program that ends halfway
# through a drag: "accepted" (0) or "refused" (1), what the status said.
import argparse
import os
import select
import subprocess
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

DEADLINE = 20.0


def uri_of(name):
    if not name.startswith("/"):
        return name.encode()
    return b"file://" + urllib.parse.quote_from_bytes(os.fsencode(name), safe="/._~-").encode()


class Source:
    def __init__(self, d, uris, action):
        self.d = d
        self.atom = lambda name: d.intern_atom(name)
        self.uri_list = b"".join(u + b"\r\n" for u in uris)
        self.root = d.screen().root
        self.window = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent,
                                              event_mask=X.PropertyChangeMask)
        self.action = self.atom("XdndAction" + action.capitalize())
        self.uri_type = self.atom("text/uri-list")
        self.time = self.server_time()
        self.window.set_selection_owner(self.atom("XdndSelection"), self.time)
        d.flush()

    # A time stamp of the server's, as an event brings it.
    def server_time(self):
        self.window.change_property(self.atom("BRANTEL_TIME"), Xatom.STRING, 8, b"")
        self.d.flush()
        e = self.wait(lambda e: e.type == X.PropertyNotify)
        return e.time if e is not None else X.CurrentTime

    def target_at(self, x, y):
        w = self.root
        while True:
            if w != self.root:
                aware = w.get_full_property(self.atom("XdndAware"), Xatom.ATOM)
                if aware is not None and len(aware.value) > 0:
                    return w, min(5, int(aware.value[0]))
            child = w.translate_coords(self.root, x, y).child
            if not child:
                return None, 0
            w = child

    def send(self, target, name, data):
        data = list(data) + [0] * (5 - len(data))
        e = event.ClientMessage(window=target, client_type=self.atom(name), data=(32, data))
        target.send_event(e, event_mask=X.NoEventMask)
        self.d.flush()

    def answer(self, req):
        prop = req.property or req.target
        if req.selection == self.atom("XdndSelection") and req.target == self.uri_type:
            req.requestor.change_property(prop, self.uri_type, 8, self.uri_list)
        elif req.target == self.atom("TARGETS"):
            req.requestor.change_property(prop, Xatom.ATOM, 32,
                                          [self.atom("TARGETS"), self.uri_type])
        else:
            prop = X.NONE
        n = event.SelectionNotify(time=req.time, requestor=req.requestor,
                                  selection=req.selection, target=req.target, property=prop)
        req.requestor.send_event(n)
        self.d.flush()

    # The first event that `wanted` takes, answering the selection's
    # requests meanwhile; None at the deadline.
    def wait(self, wanted):
        end = time.monotonic() + DEADLINE
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.SelectionRequest:
                    self.answer(e)
                elif wanted(e):
                    return e
            left = end - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], min(left, 0.1))

    def message(self, name):
        atom = self.atom(name)
        return lambda e: e.type == X.ClientMessage and e.client_type == atom


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--action", default="copy", choices=["copy", "move"])
    p.add_argument("--before-drop")
    p.add_argument("--quit", action="store_true")
    p.add_argument("x", type=int)
    p.add_argument("y", type=int)
    p.add_argument("names", nargs="+")
    a = p.parse_args()
    s = Source(display.Display(), [uri_of(n) for n in a.names], a.action)
    target, version = s.target_at(a.x, a.y)
    if target is None:
        print("no window that takes drops at %d,%d" % (a.x, a.y), file=sys.stderr)
        return 2
    src = s.window.id
    s.send(target, "XdndEnter", [src, version << 24, s.uri_type])
    s.send(target, "XdndPosition", [src, 0, (a.x << 16) | a.y, s.time, s.action])
    status = s.wait(s.message("XdndStatus"))
    if status is None:
        print("no XdndStatus came", file=sys.stderr)
        return 2
    if a.quit:
        print("accepted" if status.data[1][1] & 1 else "refused")
        return 0 if status.data[1][1] & 1 else 1
    if not status.data[1][1] & 1:
        s.send(target, "XdndLeave", [src])
        # The X server drops what a client sent last when the client is
        # gone before the server read it: without the round trip the
        # target may never hear that this drag left, and take the next
        # drag for this one.
        s.d.sync()
        print("refused")
        return 1
    if a.before_drop:
        subprocess.run(a.before_drop, shell=True, check=False)
    s.send(target, "XdndDrop", [src, 0, s.time])
    finished = s.wait(s.message("XdndFinished"))
    if finished is None:
        print("no XdndFinished came", file=sys.stderr)
        return 2
    if not finished.data[1][1] & 1:
        print("refused")
        return 1
    print("dropped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
