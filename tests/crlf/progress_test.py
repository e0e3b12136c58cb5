#!/usr/bin/env python3
"""crlf's progress line, read through a real pseudo-terminal: shown after
about a second (or CRLF_PROGRESS_DELAY) and drawn again a few times a
second while standard output is read slowly (which makes the run long; the
last of it not before what is checked has been drawn), cleared at the end;
nothing when standard error is no terminal, with -q, or for a run shorter
than the delay; other lines of standard error whole between its drawings.

Usage: progress_test.py CRLF
"""
import os
import pty
import re
import select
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


def drawn_in(err):
    """The progress lines drawn, in turn, without the lines of -v."""
    text = err.decode(errors="replace")
    return [s for s in re.split(r"[\r\n]", text) if s.startswith("crlf: ")]


def waits_for_pipe(pid):
    """Whether a thread of the process sleeps until a pipe has room."""
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                if "pipe_write" in f.read():
                    return True
        except OSError:  # the thread has ended
            pass
    return False


def drawn_while_held(times):
    """A test for Run: once the run waits for room on standard output, the
    progress line comes `times` times more (a drawing over a longer one
    comes twice)."""
    held_at = []

    def until(drawn, pid):
        if not held_at:
            if waits_for_pipe(pid):
                held_at.append(len(drawn))
            return False
        return len(drawn) >= held_at[0] + times
    return until


class Run:
    """crlf ARGS with standard error on a pseudo-terminal (or a pipe), and
    standard output read at `pace` bytes a second, which makes the run
    long. With `until`, a test of the lines drawn so far and of crlf's
    process id, the reader slows to a trickle once it has read `hold` bytes
    (the rest more than a pipe holds, so the run waits for it) until they
    pass it, or with `stop` reads nothing more until then: the run lasts
    until what is checked has been drawn, however fast the machine, or
    until the deadline (`passed` tells). `env`: added to crlf's."""

    def __init__(self, args, stdin=None, pace=None, terminal=True, env=None, until=None, hold=0,
                 stop=False):
        if terminal:
            master, slave = pty.openpty()
        else:
            master, slave = os.pipe()
        start = time.monotonic()
        proc = subprocess.Popen([CRLF] + args, stdin=stdin or subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave,
                                env=dict(os.environ, **(env or {})))
        os.close(slave)
        self.err, self.first = b"", None
        out = []
        seen = threading.Event()  # `until` has passed

        def read_out():
            got = 0
            while True:
                # Beyond `hold`, until what is checked has been drawn: a
                # trickle, a line or so at a time, so that the run goes on;
                # or nothing.
                if stop and got >= hold:
                    seen.wait()
                trickle = until and got >= hold and not seen.is_set()
                if not pace:
                    chunk = proc.stdout.read()
                else:
                    chunk = proc.stdout.read1(1024 if trickle else 16384)
                if not chunk:
                    return
                out.append(chunk)
                got += len(chunk)
                if pace:
                    time.sleep(0.1 if trickle else len(chunk) / pace)

        reader = threading.Thread(target=read_out)
        reader.start()
        self.passed = False
        while True:
            # Looked at a few times a second, also while nothing is drawn.
            if select.select([master], [], [], 0.1)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal's other side is closed
                    chunk = b""
                if not chunk:
                    break
                if self.first is None:
                    self.first = time.monotonic() - start
                self.err += chunk
            if until and not seen.is_set():
                if until(drawn_in(self.err), proc.pid):
                    self.passed = True
                    seen.set()
                elif time.monotonic() - start > DEADLINE:
                    seen.set()
        seen.set()
        os.close(master)
        reader.join(DEADLINE)
        self.status = proc.wait(DEADLINE)
        self.out = b"".join(out)
        self.seconds = time.monotonic() - start

    def drawn(self):
        return drawn_in(self.err)


with tempfile.TemporaryDirectory() as base:
    # 6 MiB of 40-byte LF lines from standard input, a file.
    big = os.path.join(base, "big.txt")
    with open(big, "wb") as f:
        f.write((b"x" * 39 + b"\n") * ((6 << 20) // 40) + b"x" * ((6 << 20) % 40))
    def filter_full(drawn):
        return [d for d in drawn if re.fullmatch(
            r"crlf: [0-9.]+ (B|KiB|MiB) of 6\.0 MiB \([0-9]+%\), [0-9.]+ (B|KiB|MiB)/s, "
            r"[0-9]+ s left", d.rstrip())]

    def again_and_again(full):
        return lambda drawn, pid: len(set(drawn)) >= 4 and full(drawn)

    with open(big, "rb") as stdin:
        r = Run([], stdin=stdin, pace=2 << 20, until=again_and_again(filter_full), hold=5 << 20)
    drawn = r.drawn()
    check("filter: converted", r.status == 0 and r.out.count(b"\r\n") == (6 << 20) // 40 + 1)
    check("filter: the run is long", r.seconds > 2, "%.1f s" % r.seconds)
    check("filter: first drawn after about a second", r.first is not None and r.first > 0.9,
          str(r.first))
    check("filter: drawn again and again", len(set(drawn)) >= 4, repr(drawn))
    check("filter: bytes of the total, rate, time left", filter_full(drawn), repr(drawn))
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
    def files_full(drawn):
        return [d for d in drawn if re.fullmatch(
            r"crlf: [0-9.]+ (B|KiB|MiB) of 976\.6 KiB \([0-9]+%\), [0-9]+ of 1000 files, "
            r"[0-9.]+ (B|KiB|MiB)/s, [0-9]+ s left", d.rstrip())]

    # Each name is about 220 bytes: all beyond the first 100,000 wait for
    # the checks.
    r = Run(["--check", "-v"] + names, pace=50000, until=again_and_again(files_full),
            hold=100000)
    drawn = r.drawn()
    check("files: all named", r.status == 1 and r.out.decode().split("\n")[:-1] == names)
    check("files: drawn again and again", len(set(drawn)) >= 4, repr(drawn[:3]))
    check("files: bytes and files of their totals", files_full(drawn), repr(drawn[:3]))
    # The terminal shows each line break as CR LF.
    lines = [chunk.rstrip(b"\r").split(b"\r")[-1].decode() for chunk in r.err.split(b"\n")[:-1]]
    check("files: each -v line whole", lines == ["would convert " + n for n in names],
          repr([l for l in lines if not l.startswith("would convert ")][:3]))

    # Standard output held back: nothing read until the run waits for room
    # in the pipe, and then not before the line has been drawn again.
    r = Run(["--check"] + names, until=drawn_while_held(6), stop=True)
    check("held back: drawn on while standard output waits", r.passed, repr(r.drawn()[-3:]))
    check("held back: all named, in turn", r.status == 1 and r.out.decode().split("\n")[:-1] == names)

    # A walk: what is known so far, no totals.
    r = Run(["--check", "-r", tree], pace=50000, until=lambda drawn, pid: drawn, hold=100000)
    drawn = r.drawn()
    check("walk: files so far, no totals", drawn and all(re.fullmatch(
        r"crlf: [0-9.]+ (B|KiB|MiB), [0-9]+ files?(, [0-9.]+ (B|KiB|MiB)/s)?", d.rstrip())
        for d in drawn), repr(drawn[:3]))

    r = Run(["--check", "-r", tree], pace=50000, terminal=False)
    check("no terminal: nothing but the names", r.seconds > 2 and r.err == b"", repr(r.err[:200]))
    r = Run(["--check", "-r", "-q", tree], pace=50000)
    check("-q: nothing", r.seconds > 2 and r.err == b"", repr(r.err[:200]))
    r = Run(["--check", names[0]], env={"CRLF_PROGRESS_DELAY": "60"})
    check("a run shorter than the delay: nothing", r.err == b"", repr(r.err[:200]))

    # CRLF_PROGRESS_DELAY: the first drawing no sooner.
    with open(big, "rb") as stdin:
        r = Run([], stdin=stdin, pace=2 << 20, env={"CRLF_PROGRESS_DELAY": "2.5"},
                until=lambda drawn, pid: drawn, hold=5 << 20)
    check("CRLF_PROGRESS_DELAY=2.5: first drawn after 2.5 s",
          r.status == 0 and r.first is not None and r.first >= 2.5, str(r.first))

print("%d checks, %d failed" % (checks, failures))
sys.exit(1 if failures else 0)
