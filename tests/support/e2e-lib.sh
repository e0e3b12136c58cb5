# What the end-to-end scripts share: checks that count, waiting for a
# condition with a deadline, a virtual display with a window manager, and
# background processes that end with the script. Sourced by bash scripts;
# it starts nothing by itself. WORK (a folder) must be set before
# start_display, which keeps its log there.
#
#   check DESCRIPTION COMMAND...        one line, "ok" or "FAIL"; a failure is
#                                       counted and the run goes on
#   eq ACTUAL EXPECTED                  a command for check: both shown when
#                                       they differ
#   expect DESCRIPTION EXPECTED ACTUAL  check DESCRIPTION eq ACTUAL EXPECTED
#   hex FILE                            the file's bytes in hex, on one line
#   wait_for SECONDS COMMAND...         true as soon as COMMAND is; false once
#                                       SECONDS have passed without it
#   check_soon DESCRIPTION SECONDS COMMAND...
#                                       check of a condition that comes true
#                                       in time
#   summary                             the counts; true when nothing failed
#   fixture_git HOME                    git for making fixtures: no system
#                                       config, HOME as given, a name and
#                                       branch of its own (the function git);
#                                       the real one in real_git
#   spawn COMMAND...                    COMMAND in the background, its pid in
#                                       SPAWNED; ended by end_spawned
#   start_display                       Xvfb, 1280 x 1024, 24 bits, on a display
#                                       number of its own; sets DISPLAY
#   start_window_manager                openbox when installed; WM is "openbox"
#                                       then, else empty
#   steady_screenshot FILE.png          the whole display, once two looks a
#                                       fifth of a second apart agree
#   end_spawned                         ends every process spawn started, the
#                                       window manager and Xvfb last; safe at
#                                       any time, also twice
#   drop [--before-drop CMD | --quit] X Y NAME...
#                                       drags the files (paths, or URIs) onto
#                                       the window at the point and drops them
#                                       there, as a file manager does (XDND,
#                                       xdnd-drop.py); prints "dropped" or
#                                       "refused"; with --quit the source ends
#                                       once answered, neither dropping nor
#                                       leaving: "accepted" or "refused"

CHECKS=0
FAILURES=0
SPAWNED=
E2E_PIDS=()

check() {
  local what=$1
  shift
  CHECKS=$((CHECKS + 1))
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    FAILURES=$((FAILURES + 1))
  fi
}

eq() {
  [ "$1" == "$2" ] && return 0
  printf '     got:      %q\n     expected: %q\n' "$1" "$2" >&2
  return 1
}

expect() { check "$1" eq "$3" "$2"; }

hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# Polls every tenth of a second. The deadline is for a machine that is
# busy with other work: a condition normally holds long before it.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

# Waits quietly, then checks once: a failure shows what the command said
# at the deadline.
check_soon() {
  local what=$1 seconds=$2
  shift 2
  wait_for "$seconds" "$@" 2> /dev/null
  check "$what" "$@"
}

fixture_git() {
  export GIT_CONFIG_NOSYSTEM=1 HOME="$1"
  real_git=$(type -P git)
  git() { "$real_git" -c init.defaultBranch=main -c user.name=test -c user.email=t@example.org "$@"; }
}

summary() {
  echo "$CHECKS checks, $FAILURES failed"
  [ "$FAILURES" -eq 0 ]
}

spawn() {
  "$@" &
  SPAWNED=$!
  E2E_PIDS+=("$SPAWNED")
}

end_spawned() {
  local i
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${E2E_PIDS[i]}" 2> /dev/null
    wait "${E2E_PIDS[i]}" 2> /dev/null
  done
  E2E_PIDS=()
  return 0
}

# Xvfb writes its display number to the pipe once it takes clients; it
# closes the pipe when it fails, and the read ends empty.
start_display() {
  local fifo=$WORK/displayfd n=
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$fifo" \
    > "$WORK/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  read -r n < "$fifo"
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "Xvfb did not start:" >&2
    cat "$WORK/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$n
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; }

start_window_manager() {
  WM=
  command -v openbox > /dev/null || return 0
  spawn openbox > "$WORK/openbox.log" 2>&1
  if wait_for 20 wm_running; then
    WM=openbox
  else
    echo "openbox did not start:" >&2
    cat "$WORK/openbox.log" >&2
    return 1
  fi
}

same_screen() {
  import -window root "$1"
  sleep 0.2
  import -window root "$WORK/second-look.png"
  [ "$(compare -metric AE "$1" "$WORK/second-look.png" null: 2>&1)" == "0" ]
}

steady_screenshot() { wait_for 20 same_screen "$1"; }

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
drop() { /usr/bin/python3 "$E2E_LIB_DIR/xdnd-drop.py" "$@"; }
