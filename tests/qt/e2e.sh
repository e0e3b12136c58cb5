#!/bin/bash
# The Linux program end to end, on an X server of its own (Xvfb, display
# number chosen by the server), with openbox as window manager when it is
# installed, driven by real mouse and keyboard events (xdotool) and seen
# through screenshots (ImageMagick) and window properties (xprop).
#   e2e.sh BRANTEL X11REQUEST WORKDIR
# BRANTEL_E2E_WM=none runs it without a window manager; the checks that
# need one are left out then. Screenshots stay in WORKDIR/shots. Exit code
# 0 when every check held.
set -u
exe=$(readlink -f "$1") request=$(readlink -f "$2") work=$3
for tool in Xvfb xdotool xprop xwininfo import convert od perl; do
  command -v $tool > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work/files" "$work/shots" "$work/home/config" "$work/home/runtime"
chmod 700 "$work/home/runtime"
work=$(readlink -f "$work")
files=$work/files shots=$work/shots

failures=0
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...: the command's status decides
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
becomes() {  # becomes DESCRIPTION FILE EXPECTED: the file's bytes, given 5 s to get there
  local got
  for _ in $(seq 100); do
    got=$(bytes "$2")
    [ "$got" == "$3" ] && break
    sleep 0.05
  done
  same "$1" "$got" "$3"
}
same() {  # same DESCRIPTION ACTUAL EXPECTED
  if [ "$2" == "$3" ]; then ok "$1"; else bad "$1: got [$2], expected [$3]"; fi
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
  wait 2> /dev/null
}
trap cleanup EXIT

# The X server writes its display number to the descriptor once it is up.
exec {fd}> "$work/display"
Xvfb -displayfd $fd -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
exec {fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/home/runtime
export LC_ALL=C.UTF-8
# Under AddressSanitizer: what the system's libraries keep is theirs.
export LSAN_OPTIONS=suppressions=$(dirname "$(readlink -f "$0")")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR SESSION_MANAGER

wm=
if [ "${BRANTEL_E2E_WM:-openbox}" == openbox ] && command -v openbox > /dev/null; then
  openbox > "$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && { wm=openbox; break; }
    sleep 0.05
  done
fi
echo "display $DISPLAY, window manager: ${wm:-none}"

# Windows by their name, visible ones only; the first, or nothing.
window() { timeout "${2:-5}" xdotool search --sync --onlyvisible --name "$1" 2> /dev/null | head -1; }
windows() { xdotool search --onlyvisible --name "$1" 2> /dev/null; }
gone() {  # gone NAME: true once no visible window of that name is left (3 s at most)
  for _ in $(seq 60); do [ -z "$(windows "$1")" ] && return 0; sleep 0.05; done
  return 1
}
# Each of these takes a window id; an empty one (a window that did not
# come) gives nothing, as xwininfo and xprop would wait for a click.
geometry() {  # geometry WINDOW: "x y width height" of the client area on the screen
  [ -n "$1" ] || return 0
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
frame() {  # frame WINDOW: "x y width height" with the window manager's frame
  local g e
  [ -n "$1" ] || return 0
  read -r -a g <<< "$(geometry "$1")"
  read -r -a e <<< "$(xprop -id "$1" _NET_FRAME_EXTENTS 2> /dev/null | grep -o '[0-9]*, [0-9]*, [0-9]*, [0-9]*' | tr -d ,)"
  [ ${#e[@]} -eq 4 ] || e=(0 0 0 0)
  echo $((g[0] - e[0])) $((g[1] - e[2])) $((g[2] + e[0] + e[1])) $((g[3] + e[2] + e[3]))
}
states() { [ -z "$1" ] || xprop -id "$1" _NET_WM_STATE 2> /dev/null; }
shot() { import -window root "$shots/$1.png"; }
pixels() {  # pixels PNG X Y W H: "x y RRGGBB" per pixel of the area
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): [^#]*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p'
}
crop() { convert "$1" -crop "$4x$5+$2+$3" +repage "$6"; }
identical() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" == "0" ]; }
differ() { ! identical "$1" "$2"; }
above() { grep -q _NET_WM_STATE_ABOVE <<< "$(states "$1")"; }
not_above() { ! above "$1"; }
bytes() { od -An -c "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

app=
start() {  # start [EXE]: the program, in the folder of the files
  (cd "$files" && exec "${1:-$exe}") >> "$work/app.err" 2>&1 &
  app=$!
  pids+=($app)
}
finish() {  # finish: waits for the program's end, 10 s at most; its exit code in $rc
  for _ in $(seq 200); do kill -0 "$app" 2> /dev/null || break; sleep 0.05; done
  kill -0 "$app" 2> /dev/null && { echo "     (the program did not end; stopping it)"; kill "$app"; }
  wait "$app"
  rc=$?
}
press_release() {  # press_release X1 Y1 X2 Y2: left button down at one point, up at another
  xdotool mousemove "$1" "$2" mousedown 1 mousemove "$3" "$4" sleep 0.1 mouseup 1
}
click_strip() { xdotool mousemove 500 8 click 1; }
dialog_title='^Select file to convert\.\.\.$'
combo_row() {  # combo_row DIALOG PNG OUT: the text of the dialog's filter list, as an image
  local g
  read -r -a g <<< "$(geometry "$1")"
  [ ${#g[@]} -eq 4 ] || return 0
  crop "$2" $((g[0] + 100)) $((g[1] + g[3] - 32)) 300 16 "$3"
}
choose_entry() {  # choose_entry DIALOG KEY: opens the filter list by a click, moves with KEY
  local g
  read -r -a g <<< "$(geometry "$1")"
  [ ${#g[@]} -eq 4 ] || return 0
  xdotool mousemove $((g[0] + 300)) $((g[1] + g[3] - 24)) click 1 sleep 0.4 key "$2" sleep 0.2 key Return
  xdotool mousemove 10 1000  # no hover light on the list in the screenshots
  sleep 0.5
}
close_dialog() {  # close_dialog: Escape, twice when the first only closed the name completion
  xdotool key Escape
  sleep 0.3
  [ -z "$(windows "$dialog_title")" ] || xdotool key Escape
  gone "$dialog_title"
}
# Types into the file-name field, reached by its access key (File name).
type_path() {  # type_path PATH [SHOT]: with a screenshot before Enter
  xdotool key alt+n sleep 0.2 type --delay 15 "$1"
  sleep 0.3
  [ -z "${2:-}" ] || shot "$2"
  xdotool key Return
}

sample=$files/sample.txt
printf 'one\ntwo\r\nthree\rfour\n\nlast' > "$sample"
printf 'a\nb\n' > "$files/other.txt"

echo "== the strip"
start
strip=$(window '^fmMainBrantel$' 10)
[ -n "$strip" ] || { echo "FAIL the strip did not come up"; cat "$work/app.err"; exit 1; }
sleep 0.5
same "strip at (444, 0), 113 x 17" "$(geometry "$strip")" "444 0 113 17"
check "strip has no taskbar entry" grep -q _NET_WM_STATE_SKIP_TASKBAR <<< "$(states "$strip")"
check "strip stays above others" grep -q _NET_WM_STATE_ABOVE <<< "$(states "$strip")"
check "strip has no frame" grep -q '_MOTIF_WM_HINTS.*= 0x2, 0x1, 0x0' <<< "$(xprop -id "$strip" _MOTIF_WM_HINTS)"
entry=
for w in $(windows '^Brantel$'); do
  [ "$(geometry "$w" | cut -d' ' -f3,4)" == "1 1" ] && entry=$w
done
check "the taskbar entry: a window named by the title" test -n "$entry"
check "the taskbar entry is not kept off the taskbar" bash -c '! grep -q SKIP_TASKBAR <<< "$1"' _ "$(states "$entry")"
check "the taskbar entry shows the icon" grep -q 'Icon (32 x 32)' <<< "$(xprop -id "$entry" _NET_WM_ICON)"
if [ -n "$wm" ]; then
  check "the window manager lists the taskbar entry" grep -q "$(printf '0x%x' "$entry")" <<< "$(xprop -root _NET_CLIENT_LIST)"
fi

shot strip
crop "$shots/strip.png" 444 0 113 17 "$shots/strip-only.png"
convert "$shots/strip-only.png" -scale 800% "$shots/strip-x8.png"
pixels "$shots/strip.png" 444 0 113 17 > "$work/strip.txt"
# Qt's palette without a desktop theme: button highlight white, button
# shadow 9F9F9F; the window text black.
edge=$(awk '($2 == 0 && $1 < 112) || ($1 == 0 && $2 < 16) { if ($3 != "FFFFFF") n++ }
  ($1 == 112 || $2 == 16) { if ($3 != "9F9F9F") n++ } END { print n + 0 }' "$work/strip.txt")
same "edge: top and left in the highlight, right and bottom in the shadow" "$edge" 0
read -r others ink left right top bottom <<< "$(awk '$1 > 0 && $1 < 112 && $2 > 0 && $2 < 16 {
    if ($3 == "BAF0AC") next
    if ($3 != "000000") { o++; next }
    n++; if (l == "" || $1 < l) l = $1; if ($1 > r) r = $1; if (t == "" || $2 < t) t = $2; if ($2 > b) b = $2
  } END { print o + 0, n + 0, l, r, t, b }' "$work/strip.txt")"
same "face RGB(186, 240, 172) and the caption in black, nothing else" "$others" 0
check "the caption is drawn ($ink pixels, x $left..$right, y $top..$bottom)" test "$ink" -gt 100
check "the caption is centred across the face" test $(((left - 1) - (111 - right))) -ge -2 -a $(((left - 1) - (111 - right))) -le 2
check "the caption lies inside the edge" test "$top" -ge 1 -a "$bottom" -le 15
same "the taskbar entry shows no pixel" "$(pixels "$shots/strip.png" 640 512 1 1 | cut -d' ' -f3)" 000000

echo "== the dialog, a conversion, and what it remembers"
click_strip
dialog=$(window "$dialog_title")
check "a left click opens the dialog titled \"Select file to convert...\"" test -n "$dialog"
sleep 0.4
read -r fx fy fw fh <<< "$(frame "$dialog")"
same "the dialog stands centred, a third of the free height above it" "$fx $fy" "$(((1280 - fw) / 2)) $(((1024 - fh) / 3))"
[ -n "$wm" ] && check "strip not above others while the dialog is up" not_above "$strip"
shot dialog-first
combo_row "$dialog" "$shots/dialog-first.png" "$work/entry-textfiles.png"
choose_entry "$dialog" Down
shot dialog-all-files
combo_row "$dialog" "$shots/dialog-all-files.png" "$work/entry-all.png"
check "the filter list has a second entry" differ "$work/entry-textfiles.png" "$work/entry-all.png"
echo "before: $(bytes "$sample")"
type_path "$sample" dialog-typed
check "Enter closes the dialog" gone "$dialog_title"
becomes "the typed file is converted byte for byte" "$sample" 'o n e \r \n t w o \r \n t h r e e \r \n f o u r \r \n \r \n l a s t \r \n'
echo "after:  $(bytes "$sample")"
[ -n "$wm" ] && check "strip above others again" above "$strip"

printf 'p\nq' > "$sample"
click_strip
dialog=$(window "$dialog_title")
sleep 0.4
shot dialog-second
combo_row "$dialog" "$shots/dialog-second.png" "$work/entry-second.png"
check "the entry chosen at OK is selected again" identical "$work/entry-all.png" "$work/entry-second.png"
xdotool key Return
gone "$dialog_title"
becomes "Enter on the name kept from OK converts that file again" "$sample" 'p \r \n q \r \n'

echo "== cancel"
printf 'r\ns' > "$sample"
click_strip
dialog=$(window "$dialog_title")
sleep 0.4
choose_entry "$dialog" Up
xdotool key alt+n sleep 0.2 type --delay 15 "$files/other.txt"
sleep 0.3
check "Escape closes the dialog" close_dialog
sleep 1
same "cancel converts nothing" "$(bytes "$files/other.txt") | $(bytes "$sample")" 'a \n b \n | r \n s'
click_strip
dialog=$(window "$dialog_title")
sleep 0.4
shot dialog-after-cancel
combo_row "$dialog" "$shots/dialog-after-cancel.png" "$work/entry-after-cancel.png"
check "a cancel keeps the entry chosen at the last OK" identical "$work/entry-all.png" "$work/entry-after-cancel.png"
xdotool key Return
gone "$dialog_title"
becomes "a cancel keeps the name chosen at the last OK" "$sample" 'r \r \n s \r \n'

echo "== what a click is"
press_release 500 8 500 300
sleep 1
same "press on the strip, release outside: nothing" "$(windows "$dialog_title")" ""
press_release 500 300 500 8
sleep 1
same "press outside, release on the strip: nothing" "$(windows "$dialog_title")" ""
xdotool mousemove 500 8 click --repeat 2 --delay 60 1
sleep 1
same "a double click opens one dialog" "$(windows "$dialog_title" | wc -l)" 1
close_dialog
sleep 1
same "and no second one after it" "$(windows "$dialog_title")" ""

echo "== the context menu"
xdotool mousemove 480 8 click 3
sleep 0.6
shot menu
crop "$shots/menu.png" 420 0 260 80 "$shots/menu-only.png"
menu=$(xwininfo -root -tree | grep -c '+480+8 ')
check "a right click opens the menu with its corner at the pointer" test "$menu" -ge 1
xdotool key Escape
sleep 0.5
same "dismissing the menu runs nothing" "$(windows "$dialog_title")" ""
xdotool mousemove 480 8 click 3 sleep 0.5 key s
dialog=$(window "$dialog_title")
check "\"select file\" (its access key S) opens the dialog" test -n "$dialog"
close_dialog

echo "== a file that cannot be opened"
click_strip
window "$dialog_title" > /dev/null
sleep 0.3
type_path "$files/missing.txt"
gone "$dialog_title"
box=
for _ in $(seq 100); do
  for w in $(windows '^Brantel$'); do [ "$(geometry "$w" | cut -d' ' -f3)" != 1 ] && box=$w; done
  [ -n "$box" ] && break
  sleep 0.05
done
check "the exception box comes up, captioned with the title" test -n "$box"
sleep 0.5
shot exception-box
read -r bx by bw bh <<< "$(frame "$box")"
check "the box stands centred on the screen ($bx $by ${bw}x$bh)" \
  test $((bx + bw / 2 - 640)) -ge -1 -a $((bx + bw / 2 - 640)) -le 1 -a $((by + bh / 2 - 512)) -ge -1 -a $((by + bh / 2 - 512)) -le 1
[ -n "$wm" ] && check "strip not above others while the box is up" not_above "$strip"
click_strip
sleep 0.5
same "the strip takes no click while the box is up" "$(windows "$dialog_title")" ""
[ -n "$box" ] && xdotool windowactivate "$box" 2> /dev/null
xdotool key Return
sleep 0.8
same "OK closes the box, and the click before is lost" "$(windows "$dialog_title")" ""
check "no file is created" test ! -e "$files/missing.txt"
[ -n "$wm" ] && check "strip above others again after the box" above "$strip"
printf 'x\ry' > "$files/good.ini"
click_strip
window "$dialog_title" > /dev/null
sleep 0.3
type_path "$files/good.ini"
gone "$dialog_title"
becomes "the next click converts a good file" "$files/good.ini" 'x \r \n y \r \n'

echo "== the end"
xdotool mousemove 480 8 click 3 sleep 0.5 key e
finish
same "\"exit\" ends the program with exit code 0" "$rc" 0
same "and its windows are gone" "$(windows 'Brantel')" ""

start
strip=$(window '^fmMainBrantel$' 10)
entry=
for _ in $(seq 40); do
  for w in $(windows '^Brantel$'); do [ "$(geometry "$w" | cut -d' ' -f3,4)" == "1 1" ] && entry=$w; done
  [ -n "$entry" ] && break
  sleep 0.05
done
"$request" close "$entry"
finish
same "closing the taskbar entry ends with exit code 0" "$rc" 0

# At 120 pixels per inch (Xft.dpi, as desktops set it) the strip grows
# with its font and stays in its place.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	120
"
start
strip=$(window '^fmMainBrantel$' 10)
read -r sx sy sw sh <<< "$(geometry "$strip")"
check "at 120 pixels per inch the strip grows ($sw x $sh) and stays at (444, 0)" \
  test "$sx $sy" == "444 0" -a "$sw" -gt 113 -a "$sh" -gt 17 -a $((sw * 17 / sh)) -ge 110 -a $((sw * 17 / sh)) -le 116
xdotool mousemove 460 5 click 3 sleep 0.5 key e
finish
xprop -root -remove RESOURCE_MANAGER

mkdir -p "$work/broken"
perl -pe 's/BorderStyle = bsNone/BorderStyle = bsNona/' "$exe" > "$work/broken/Brantel"
chmod +x "$work/broken/Brantel"
check "the copy holds a broken form description" grep -q 'BorderStyle = bsNona' "$work/broken/Brantel"
start "$work/broken/Brantel"
fatal=$(window '^Anwendungsfehler$' 10)
check "a broken form description shows the box \"Anwendungsfehler\"" test -n "$fatal"
sleep 0.3
shot fatal-error
same "and no strip" "$(windows '^fmMainBrantel$')" ""
[ -n "$fatal" ] && xdotool windowactivate "$fatal" 2> /dev/null
xdotool key Return
finish
same "then the program ends with exit code 1" "$rc" 1

echo "screenshots: $shots"
if [ $failures -ne 0 ]; then
  echo "$failures checks failed; the program said:"
  cat "$work/app.err"
  exit 1
fi
echo "all checks held"
