#!/usr/bin/env python3
"""crlf's progress line, read through a real pseudo-terminal: shown after
about a second and drawn again a few times a second while standard output
is read slowly (which makes the run long), cleared at the end; nothing when
standard error is no terminal, with -q, or for a short run; other lines of
standard error whole between its drawings.

Usage: progress_test.py CRLF
"""
import os
import pty
import re
import subprocess
import sys
import tempfile
import threading
import time

CRLF = os.path.realpath(sys.argv[1])
DEADLINE = 120  # seconds for a run, on a busy machine
checks = failures = 0


def check(what, ok, detail=""):
    global checks, failures
    checks += 1
    if ok:
        print("ok   " + what)
    else:
        failures += 1
        print("FAIL " + what + ("\n     " + detail if detail else ""))


class Run:
    """crlf ARGS with standard error on a pseudo-terminal (or a pipe), and
    standard output read at `pace` bytes a second."""

    def __init__(self, args, stdin=None, pace=None, terminal=True):
        if terminal:
            master, slave = pty.openpty()
        else:
            master, slave = os.pipe()
        start = time.monotonic()
        proc = subprocess.Popen([CRLF] + args, stdin=stdin or subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        self.err, self.first = b"", None
        out = []

        def read_out():
            while True:
                chunk = proc.stdout.read1(16384) if pace else proc.stdout.read()
                if not chunk:
                    return
                out.append(chunk)
                if pace:
                    time.sleep(len(chunk) / pace)  # the slow reader that makes the run long

        reader = threading.Thread(target=read_out)
        reader.start()
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other side is closed
                chunk = b""
            if not chunk:
                break
            if self.first is None:
                self.first = time.monotonic() - start
            self.err += chunk
        os.close(master)
        reader.join(DEADLINE)
        self.status = proc.wait(DEADLINE)
        self.out = b"".join(out)
        self.seconds = time.monotonic() - start

    def drawn(self):
        """The progress lines drawn, in turn, without the lines of -v."""
        text = self.err.decode(errors="replace")
        return [s for s in re.split(r"[\r\n]", text) if s.startswith("crlf: ")]


with tempfile.TemporaryDirectory() as base:
    # 6 MiB of 40-byte LF lines from standard input, a file.
    big = os.path.join(base, "big.txt")
    with open(big, "wb") as f:
        f.write((b"x" * 39 + b"\n") * ((6 << 20) // 40) + b"x" * ((6 << 20) % 40))
    with open(big, "rb") as stdin:
        r = Run([], stdin=stdin, pace=2 << 20)
    drawn = r.drawn()
    check("filter: converted", r.status == 0 and r.out.count(b"\r\n") == (6 << 20) // 40 + 1)
    check("filter: the run is long", r.seconds > 2, "%.1f s" % r.seconds)
    check("filter: first drawn after about a second", r.first is not None and r.first > 0.9,
          str(r.first))
    check("filter: drawn again and again", len(set(drawn)) >= 4, repr(drawn))
    full = [d for d in drawn if re.fullmatch(
        r"crlf: [0-9.]+ (B|KiB|MiB) of 6\.0 MiB \([0-9]+%\), [0-9.]+ (B|KiB|MiB)/s, [0-9]+ s left",
        d.rstrip())]
    check("filter: bytes of the total, rate, time left", full, repr(drawn))
    segments = r.err.split(b"\r")
    check("filter: cleared at the end",
          segments[-1] == b"" and segments[-2].strip() == b"" and
          len(segments[-2]) >= len(drawn[-1].rstrip()) if drawn else False, repr(r.err[-200:]))
    check("filter: one line, never a line break", b"\n" not in r.err)

    # Named files: --check prints each name, slowly read.
    tree = os.path.join(base, "tree")
    os.mkdir(tree)
    names = []
    for i in range(1000):
        name = os.path.join(tree, "%04d-%s.txt" % (i, "n" * 190))
        with open(name, "wb") as f:
            f.write(b"line\n" * 200)
        names.append(name)
    r = Run(["--check", "-v"] + names, pace=50000)
    drawn = r.drawn()
    check("files: all named", r.status == 1 and r.out.decode().split("\n")[:-1] == names)
    check("files: drawn again and again", len(set(drawn)) >= 4, repr(drawn[:3]))
    full = [d for d in drawn if re.fullmatch(
        r"crlf: [0-9.]+ (B|KiB|MiB) of 976\.6 KiB \([0-9]+%\), [0-9]+ of 1000 files, "
        r"[0-9.]+ (B|KiB|MiB)/s, [0-9]+ s left", d.rstrip())]
    check("files: bytes and files of their totals", full, repr(drawn[:3]))
    # The terminal shows each line break as CR LF.
    lines = [chunk.rstrip(b"\r").split(b"\r")[-1].decode() for chunk in r.err.split(b"\n")[:-1]]
    check("files: each -v line whole", lines == ["would convert " + n for n in names],
          repr([l for l in lines if not l.startswith("would convert ")][:3]))

    # A walk: what is known so far, no totals.
    r = Run(["--check", "-r", tree], pace=50000)
    drawn = r.drawn()
    check("walk: files so far, no totals", drawn and all(re.fullmatch(
        r"crlf: [0-9.]+ (B|KiB|MiB), [0-9]+ files?(, [0-9.]+ (B|KiB|MiB)/s)?", d.rstrip())
        for d in drawn), repr(drawn[:3]))

    r = Run(["--check", "-r", tree], pace=50000, terminal=False)
    check("no terminal: nothing but the names", r.seconds > 2 and r.err == b"", repr(r.err[:200]))
    r = Run(["--check", "-r", "-q", tree], pace=50000)
    check("-q: nothing", r.seconds > 2 and r.err == b"", repr(r.err[:200]))
    r = Run(["--check", names[0]])
    check("a short run: nothing", r.err == b"", repr(r.err[:200]))

print("%d checks, %d failed" % (checks, failures))
sys.exit(1 if failures else 0)
