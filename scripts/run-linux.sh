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

for tool in Xvfb xdotool import od; do
  command -v $tool > /dev/null || { echo "$tool is needed without a display" >&2; exit 1; }
done
demo=$(readlink -f "$build")/demo
rm -rf "$demo"
mkdir -p "$demo/runtime"
chmod 700 "$demo/runtime"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done' EXIT

exec {fd}> "$demo/display"
Xvfb -displayfd $fd -screen 0 1280x1024x24 -nolisten tcp > "$demo/xvfb.log" 2>&1 &
pids+=($!)
exec {fd}>&-
for _ in $(seq 100); do [ -s "$demo/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$demo/display")
export XDG_RUNTIME_DIR=$demo/runtime XDG_CONFIG_HOME=$demo/config
echo "X server on $DISPLAY"

sample=$demo/sample.txt
printf 'first line\nsecond line\r\nthird line\rlast line' > "$sample"
echo "before:"
od -c "$sample"

(cd "$demo" && exec "$exe") &
app=$!
pids+=($app)
timeout 10 xdotool search --sync --onlyvisible --name '^fmMainBrantel$' > /dev/null
xdotool mousemove 500 8 click 1
timeout 10 xdotool search --sync --onlyvisible --name '^Select file to convert\.\.\.$' > /dev/null
sleep 0.5
xdotool key alt+n sleep 0.2 type --delay 15 "$sample"
sleep 0.3
import -window root "$demo/dialog.png"
xdotool key Return
for _ in $(seq 100); do grep -q $'\r\n$' "$sample" 2> /dev/null && break; sleep 0.05; done
sleep 0.3
import -window root "$demo/strip.png"
echo "after:"
od -c "$sample"

xdotool mousemove 480 8 click 3 sleep 0.5 key e
status=0
wait "$app" || status=$?
echo "the program ended with exit code $status; screenshots: $demo/dialog.png, $demo/strip.png"
exit $status
