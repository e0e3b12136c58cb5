#!/usr/bin/env python3
"""Names as crlf prints them: on a real pseudo-terminal a name with a control
character, a C1 character or bytes that are not UTF-8 is shown quoted as the
shell reads it back, in every line (--check, --info, -v, messages), each
stream deciding for itself; through a pipe names are bytes as they are; with
-z, --check and --info end each line with NUL and `xargs -0` acts on exactly
the files listed, never on their look-alikes.

Usage: names_test.py CRLF
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time

CRLF = os.path.realpath(sys.argv[1])
DEADLINE = 120  # seconds for a run, on a busy machine
failures = 0

# Names that need quoting on a terminal, each beside a look-alike that
# holds CR LF already, so that --check lists the one and not the other.
ODD = [
    b"x\x1b[31mRED\x1b[0m.txt",  # paints the terminal
    b"title\x1b]0;owned\x07.txt",  # sets the window's title
    b"a\nb",  # read as two lines: "a" and "b"
    b"cr\rover.txt",
    b"c1\xc2\x9b2J.txt",  # the CSI as UTF-8
    b"a\xff.txt",  # not UTF-8; shown by Qt and others as a\xef\xbf\xbd.txt
    b"del\x7f.txt",
    b"tab\tq'uote.txt",
]
LOOKALIKES = [b"a", b"b", b"a\xef\xbf\xbd.txt", b"x.txt", b"cr", b"over.txt"]
PLAIN = [b"plain name.txt", b"it's \xc3\xa9t\xc3\xa9.txt"]  # shown as they are


def check(what, ok, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else "\n     " + detail))
    if not ok:
        failures += 1


def run(args, out="pipe", err="pipe", cwd=None):
    """crlf ARGS with standard output and standard error each on a
    pseudo-terminal or a pipe: (status, out, err), the terminal's CR LF read
    back as LF. The progress line is kept off: a slow run would draw it
    between the lines checked here."""
    ends, theirs = {}, {}
    for name, kind in (("out", out), ("err", err)):
        master, slave = pty.openpty() if kind == "pty" else os.pipe()
        if kind == "pty":  # no translation of LF: the bytes as written
            attrs = termios.tcgetattr(slave)
            attrs[1] &= ~termios.OPOST
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
        ends[name], theirs[name] = master, slave
    proc = subprocess.Popen([CRLF] + args, stdin=subprocess.DEVNULL, stdout=theirs["out"],
                            stderr=theirs["err"], cwd=cwd,
                            env=dict(os.environ, CRLF_PROGRESS_DELAY="86400"))
    for fd in theirs.values():
        os.close(fd)
    got = {"out": b"", "err": b""}
    open_ends = dict(ends)
    deadline = time.monotonic() + DEADLINE
    while open_ends and time.monotonic() < deadline:
        ready, _, _ = select.select(list(open_ends.values()), [], [], 1)
        for name, fd in list(open_ends.items()):
            if fd not in ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's other side is closed
                chunk = b""
            if chunk:
                got[name] += chunk
            else:
                os.close(fd)
                del open_ends[name]
    for fd in open_ends.values():
        os.close(fd)
    return proc.wait(DEADLINE), got["out"], got["err"]


def unquoted(shown):
    """The name that crlf showed: a quoted one as the shell reads it back."""
    if shown[:1] not in (b"'", b"$"):
        return shown
    return subprocess.run(["bash", "-c", 'eval "set -- $1"; printf %s "$1"', "_", shown],
                          capture_output=True, check=True).stdout


def safe(text):
    """Whether a terminal shows the text as it is: UTF-8 without control
    characters (C0 but LF, DEL, C1)."""
    try:
        s = text.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return not any(c != "\n" and (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F) for c in s)


def lines_after(text, prefix):
    return [l[len(prefix):] for l in text.split(b"\n") if l.startswith(prefix)]


with tempfile.TemporaryDirectory() as top:
    tree = os.path.join(top, "t")
    os.mkdir(tree)

    def fill():
        for n in ODD + PLAIN:
            with open(os.path.join(tree.encode(), n), "wb") as f:
                f.write(b"one\ntwo\n")
        for n in LOOKALIKES:
            with open(os.path.join(tree.encode(), n), "wb") as f:
                f.write(b"one\r\ntwo\r\n")

    def content(n):
        with open(os.path.join(tree.encode(), n), "rb") as f:
            return f.read()

    listed = sorted(b"./" + n for n in ODD + PLAIN)
    fill()

    # --check: standard output on a terminal, or a pipe; standard error
    # (-v) on the other, each stream deciding for itself.
    status, out, err = run(["--check", "-v", "-r", "."], out="pty", err="pipe", cwd=tree)
    shown = out.rstrip(b"\n").split(b"\n")
    check("--check on a terminal: one line for each file, nothing a terminal acts on",
          status == 1 and len(shown) == len(listed) and safe(out), repr(out))
    check("--check on a terminal: each line is its name as the shell reads it back",
          sorted(unquoted(s) for s in shown) == listed, repr(shown))
    check("--check on a terminal: plain names as they are",
          all(b"./" + n in shown for n in PLAIN), repr(shown))
    check("-v through a pipe beside it: names byte for byte",
          all(b"would convert " + n + b"\n" in err for n in listed), repr(err))

    status, out, err = run(["--check", "-v", "-r", "."], out="pipe", err="pty", cwd=tree)
    check("--check through a pipe: names byte for byte, one line each, in order",
          out == b"".join(n + b"\n" for n in listed), repr(out))
    check("-v on a terminal beside it: quoted, nothing a terminal acts on",
          safe(err) and sorted(unquoted(s) for s in lines_after(err, b"would convert ")) ==
          listed, repr(err))

    # -z: NUL after each name, byte for byte, on a terminal too.
    for kind in ("pipe", "pty"):
        status, out, err = run(["--check", "-z", "-r", "."], out=kind, cwd=tree)
        check("--check -z on a " + kind + ": each name byte for byte, NUL behind",
              status == 1 and out.endswith(b"\0") and out[:-1].split(b"\0") == listed,
              repr(out))

    # What the list is for: xargs -0 acts on exactly the files listed.
    pipe = subprocess.Popen([CRLF, "--check", "-z", "-r", "."], cwd=tree,
                            stdout=subprocess.PIPE)
    subprocess.run(["xargs", "-0", "sh", "-c", 'for f; do printf x >> "$f"; done', "_"],
                   stdin=pipe.stdout, cwd=tree, check=True, timeout=DEADLINE)
    pipe.stdout.close()
    pipe.wait(DEADLINE)
    check("xargs -0 after --check -z: every file listed, none of its look-alikes",
          all(content(n) == b"one\ntwo\nx" for n in ODD + PLAIN) and
          all(content(n) == b"one\r\ntwo\r\n" for n in LOOKALIKES),
          repr({n: content(n) for n in ODD + PLAIN + LOOKALIKES}))
    fill()

    # --info: the name column as --check shows it.
    for kind in ("pipe", "pty"):
        status, out, err = run(["--info", "-r", "."], out=kind, cwd=tree)
        names = [l[50:] for l in out.rstrip(b"\n").split(b"\n") if not l.startswith(b"    CRLF")]
        want = sorted(b"./" + n for n in ODD + PLAIN + LOOKALIKES)
        if kind == "pty":
            check("--info on a terminal: the names quoted, nothing a terminal acts on",
                  safe(out) and sorted(unquoted(n) for n in names) == want, repr(out))
        else:
            check("--info through a pipe: the names byte for byte",
                  all(b"  " + n + b"\n" in out for n in want), repr(out))
    status, out, err = run(["--info", "-z", "-r", "."], out="pty", cwd=tree)
    records = out[:-1].split(b"\0")
    check("--info -z: no header, one record per file, each name byte for byte, NUL behind",
          out.endswith(b"\0") and [r[50:] for r in records] ==
          sorted(b"./" + n for n in ODD + PLAIN + LOOKALIKES) and
          records[1][:50].split() == [b"0", b"2", b"0", b"-", b"text", b"lf"], repr(out))

    # Converted: -v says so, quoted on a terminal.
    status, out, err = run(["-v", "-r", "."], err="pty", cwd=tree)
    check("-v on a terminal: converted NAME, quoted, nothing a terminal acts on",
          status == 0 and safe(err) and
          sorted(unquoted(n) for n in lines_after(err, b"converted ")) == listed, repr(err))
    fill()
    status, out, err = run(["-v", "-o", "out\x1b[2J", "x\x1b[31mRED\x1b[0m.txt"], err="pty",
                           cwd=tree)
    check("-v -o on a terminal: both names quoted",
          status == 0 and err == b"converted 'x'$'\\033''[31mRED'$'\\033''[0m.txt' into "
          b"'out'$'\\033''[2J'\n", repr(err))

    # Messages: the name in a failure, a usage error, a file kept.
    for kind in ("pty", "pipe"):
        status, out, err = run(["nope\x1b[2J\n.txt", "--bogus\x1b[2J"], err=kind, cwd=tree)
        want = (b"crlf: unknown option '--bogus'$'\\033''[2J'\n" if kind == "pty" else
                b"crlf: unknown option --bogus\x1b[2J\n")
        check("usage error on a " + kind, status == 2 and err.startswith(want), repr(err))
        status, out, err = run(["nope\x1b[2J\n.txt"], err=kind, cwd=tree)
        want = (b"Datei 'nope'$'\\033''[2J'$'\\n''.txt' kann nicht ge\xc3\xb6ffnet werden."
                if kind == "pty" else
                b"Datei nope\x1b[2J\n.txt kann nicht ge\xc3\xb6ffnet werden.")
        check("failure on a " + kind + ": the name in the message", status == 1 and
              err.startswith(want) and err.count(b"\n") == 1 + (kind == "pipe"), repr(err))
    os.mkdir(os.path.join(tree, "bin\x1b[7m"))
    with open(os.path.join(tree, "bin\x1b[7m", "nul\x1b[5m"), "wb") as f:
        f.write(b"a\0b\n")
    status, out, err = run(["-v", "-r", "bin\x1b[7m"], err="pty", cwd=tree)
    check("skipped on a terminal: the path quoted",
          err == b"skipped 'bin'$'\\033''[7m/nul'$'\\033''[5m' (no text: it holds NUL bytes)\n",
          repr(err))

print("FAILED" if failures else "passed")
sys.exit(1 if failures else 0)
