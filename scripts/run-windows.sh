#!/bin/bash
# Runs Brantel.exe under Wine: the product, the i686 build, under the 32-bit
# Wine; where this machine runs no 32-bit programs, the x86_64 build under
# wine64, after saying so.
#   scripts/run-windows.sh          on the desktop in DISPLAY; without one, the demonstration
#   scripts/run-windows.sh --demo   the demonstration: on a virtual display of its own unless
#                           DISPLAY is set, one conversion of a sample file through the
#                           strip with real clicks and keys, the file's bytes before and
#                           after, a screenshot, then "exit"
# Builds the program first when needed (build/win32, or build/win64).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# build KIND TOOLCHAIN: configures once, then builds the program and the probe
build() {
  build=$root/build/$1
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$2.cmake" >/dev/null
  fi
  ninja -C "$build" -j2 Brantel gui_probe >/dev/null
}
build win32 mingw-i686
if ! tests/wine-env.sh --loader "$build/src/app/Brantel.exe" >/dev/null; then
  echo "run-windows.sh: so the x86_64 build runs instead, under wine64" >&2
  build win64 mingw-x86_64
fi
EXE=$build/src/app/Brantel.exe
PROBE=$build/tests/win32/gui_probe.exe
WORK=$build/run
mkdir -p "$WORK"
# The helpers test and wait with commands that may fail; each step is checked.
set +e +o pipefail
. "$root/tests/win32/lib.sh"
fail() {
  echo "run-windows.sh: $*" >&2
  exit 1
}

demo=0
[ "${1:-}" = --demo ] && demo=1
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  demo=1
  start_display || fail "no X server"
  echo "virtual display $DISPLAY"
fi
trap 'kill_app; stop_wine; end_spawned' EXIT
start_wine "$EXE" || fail "no Wine for $EXE"

if [ $demo = 0 ]; then
  start_app "$EXE"
  echo "Brantel runs at the top of the screen; its context menu's \"exit\" ends it."
  wait_app 86400
  exit "$APP_RC"
fi

sample=$WORK/sample.txt
printf 'first line\nsecond line\rthird line\r\n\nlast line without a break' >"$sample"
echo "before:"
od -c "$sample"
start_app "$EXE"
wait_window TfmMainBrantel '' 30 >/dev/null || fail "the strip did not show"
xdotool mousemove 450 8 click 1
dialog=$(wait_window '#32770' 'Select file to convert...' 20) || fail "no dialog"
steady_screenshot "$WORK/dialog.png"
click_on "$(probe children "$(field "$dialog" hwnd)" | grep ' class=Edit ' | grep ' id=1148 ')"
xdotool type --delay 15 "$(winpath "$sample")"
xdotool key Return
before=$(od -c "$sample")
# The file is replaced: it may be missing for a moment.
changed() { [ -f "$sample" ] && [ "$(od -c "$sample" 2> /dev/null)" != "$before" ]; }
wait_for 30 changed || fail "the file was not converted"
echo "after:"
od -c "$sample"
steady_screenshot "$WORK/screen.png"
xdotool mousemove 470 10 click 3
wait_window '#32768' '' 10 >/dev/null || fail "no context menu"
xdotool key e
wait_app 20
echo "exit code $APP_RC; screenshots: $WORK/screen.png, $WORK/dialog.png"
