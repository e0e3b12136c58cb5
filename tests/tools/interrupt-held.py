#!/usr/bin/env python3
# Waits for a process to begin writing a new file in a folder, then
# delivers SIGINT to it while every thread it had stays stopped: only the
# signal's own work runs (under Wine, a new thread that calls the
# program's Ctrl+C handler) until the handler has closed that file, or the
# process has ended. Then the threads go on. So the interrupt takes effect
# while the file is written, however slowly the machine passes it on.
#   interrupt-held.py PIDFILE FOLDER FILE
# PIDFILE: where the process's id will be written; PIDFILE.ready is made
# once this waits for it, so the process may start.
# FILE: the file that the new one is written for (its other names are no
# new files either). Exits with 3 when the process ended, or had closed the
# new file, before it was stopped. Needs the right to trace it (root).
import ctypes
import os
import signal
import sys
import time

PTRACE_CONT, PTRACE_DETACH, PTRACE_GETEVENTMSG = 7, 17, 0x4201
PTRACE_SEIZE, PTRACE_INTERRUPT = 0x4206, 0x4207
PTRACE_O_TRACECLONE, PTRACE_EVENT_CLONE, PTRACE_EVENT_STOP = 0x8, 3, 128
WALL = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
libc.ptrace.restype = ctypes.c_long


def ptrace(request, tid, data=0):
    return libc.ptrace(request, tid, None, ctypes.c_void_p(data))


def threads(pid):
    try:
        return {int(t) for t in os.listdir(f"/proc/{pid}/task")}
    except FileNotFoundError:
        return set()


def holds_open(pid, path):
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return False
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                return True
        except OSError:
            pass
    return False


def blocks_sigint(tid):
    with open(f"/proc/{tid}/status") as f:
        for line in f:
            if line.startswith("SigBlk:"):
                return int(line.split()[1], 16) & (1 << (signal.SIGINT - 1)) != 0
    return True


def beside(pid, folder, known):
    """The first file in folder other than known; None once the process
    has ended."""
    while os.path.exists(f"/proc/{pid}/fd"):
        for entry in os.scandir(folder):
            try:
                st = entry.stat(follow_symlinks=False)
            except FileNotFoundError:
                continue
            if (st.st_dev, st.st_ino) != known:
                return entry.path
        time.sleep(0.001)
    return None


def stop_all(pid):
    """Every thread of pid, stopped one by one until a look finds no
    thread that is not."""
    held, seen = set(), set()
    while threads(pid) - seen:
        for tid in threads(pid) - seen:
            seen.add(tid)
            if ptrace(PTRACE_SEIZE, tid, PTRACE_O_TRACECLONE) == 0:
                ptrace(PTRACE_INTERRUPT, tid)
                os.waitpid(tid, WALL)
                held.add(tid)
    return held


def main():
    pidfile, folder = sys.argv[1], os.path.realpath(sys.argv[2])
    st = os.stat(sys.argv[3])
    open(pidfile + ".ready", "w").close()
    while not os.path.exists(pidfile) or os.path.getsize(pidfile) == 0:
        time.sleep(0.001)
    with open(pidfile) as f:
        pid = int(f.read())
    # The new file is made before the process holds it open itself (under
    # Wine, another process makes it) and writes to it: stopped again until
    # it has done both, and so is past its own bookkeeping of the file.
    while True:
        path = beside(pid, folder, (st.st_dev, st.st_ino))
        if path is None:
            return 3
        held = stop_all(pid)
        if not os.path.exists(path) or (holds_open(pid, path) and os.stat(path).st_size > 0):
            break
        for tid in held:
            ptrace(PTRACE_DETACH, tid)
        time.sleep(0.001)
    if not held and os.path.exists(f"/proc/{pid}/fd"):
        print(f"interrupt-held: cannot stop {pid}", file=sys.stderr)
        return 1
    if not held or not holds_open(pid, path):
        for tid in held:
            ptrace(PTRACE_DETACH, tid)
        return 3
    os.kill(pid, signal.SIGINT)
    # One thread that takes SIGINT goes on: the signal is the first thing it
    # meets, and its handler starts the thread that does the signal's work.
    taker = next((t for t in sorted(held) if not blocks_sigint(t)), None)
    if taker is None:
        print("interrupt-held: every thread blocks SIGINT", file=sys.stderr)
        for tid in held:
            ptrace(PTRACE_DETACH, tid)
        return 1
    ptrace(PTRACE_CONT, taker)
    while holds_open(pid, path):
        try:
            tid, status = os.waitpid(-1, WALL | os.WNOHANG)
        except ChildProcessError:
            return 0
        if tid == 0:
            time.sleep(0.002)
            continue
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            held.discard(tid)
            continue
        sig, event = os.WSTOPSIG(status), status >> 16
        if event == PTRACE_EVENT_CLONE:
            # The taker stays stopped from here on, like the others.
            continue
        if event == PTRACE_EVENT_STOP:  # a new thread's first stop
            held.add(tid)
            ptrace(PTRACE_CONT, tid)
            continue
        if sig == signal.SIGTRAP:
            sig = 0
        ptrace(PTRACE_CONT, tid, sig)
    for tid in held:
        # A thread that runs must be stopped before it can be let go.
        if ptrace(PTRACE_DETACH, tid) != 0 and ptrace(PTRACE_INTERRUPT, tid) == 0:
            try:
                os.waitpid(tid, WALL)
            except ChildProcessError:
                pass
            ptrace(PTRACE_DETACH, tid)
    return 0


sys.exit(main())
