#!/bin/bash
# Builds the Linux programs (the strip on Qt, X11, and crlf, with what
# their install needs, without the tests) and starts the strip.
#   scripts/run-linux.sh
# With a display ($DISPLAY set) the strip comes up there and the script
# ends with the program. Without one it starts an X server of its own
# (Xvfb), converts a sample file through the strip with real clicks and
# keys, prints the file's bytes before and after, saves a screenshot and
# ends the program by its menu.
# BUILD_DIR (default build/qt) and JOBS (default 2) steer the build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/qt}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRANTEL_TESTS=OFF > /dev/null
ninja -C "$build" -j "${JOBS:-2}"
exe=$(readlink -f "$build/src/app/Brantel")

if [ -n "${DISPLAY:-}" ]; then
  exec "$exe"
fi

for tool in Xvfb xdotool xprop import od; do
  command -v $tool > /dev/null || { echo "$tool is needed without a display" >&2; exit 1; }
done
WORK=$(readlink -f "$build")/demo
rm -rf "$WORK"
mkdir -p "$WORK/runtime"
chmod 700 "$WORK/runtime"
# The helpers test and wait with commands that may fail; each step is checked.
set +e +o pipefail
. tests/support/e2e-lib.sh
trap end_spawned EXIT
fail() {
  echo "run-linux.sh: $*" >&2
  exit 1
}
start_display || fail "no X server"
export XDG_RUNTIME_DIR=$WORK/runtime XDG_CONFIG_HOME=$WORK/config
echo "X server on $DISPLAY"

sample=$WORK/sample.txt
printf 'first line\nsecond line\r\nthird line\rlast line' > "$sample"
echo "before:"
od -c "$sample"
converted() { grep -q $'\r\n$' "$sample" 2> /dev/null; }
window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" > /dev/null; }
menu_open() { grep -q '+480+8 ' <<< "$(xwininfo -root -tree)"; }

cd "$WORK" && spawn "$exe"
app=$SPAWNED
cd - > /dev/null
window '^fmMainBrantel$' || fail "the strip did not show"
xdotool mousemove 500 8 click 1
window '^Select file to convert\.\.\.$' || fail "no dialog"
xdotool key alt+n type --delay 15 "$sample"
steady_screenshot "$WORK/dialog.png"
xdotool key Return
wait_for 30 converted || fail "the file was not converted"
steady_screenshot "$WORK/strip.png"
echo "after:"
od -c "$sample"

xdotool mousemove 480 8 click 3
wait_for 30 menu_open || fail "no context menu"
xdotool key e
wait "$app"
status=$?
echo "the program ended with exit code $status; screenshots: $WORK/dialog.png, $WORK/strip.png"
exit $status
