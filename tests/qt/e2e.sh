#!/bin/bash
# The Linux program end to end, on an X server of its own (Xvfb, display
# number chosen by the server), with openbox as window manager when it is
# installed, driven by real mouse and keyboard events (xdotool) and seen
# through screenshots (ImageMagick) and window properties (xprop). Every
# check waits for what it checks, with a deadline.
#   e2e.sh BRANTEL X11REQUEST WORKDIR
# BRANTEL_E2E_WM=none runs it without a window manager; the checks that
# need one are left out then. Screenshots stay in WORKDIR/shots. Exit code
# 0 when every check held.
set -u
exe=$(readlink -f "$1") request=$(readlink -f "$2") WORK=$3
for tool in Xvfb xdotool xprop xwininfo import convert od perl; do
  command -v $tool > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import Xlib' 2> /dev/null || { echo "SKIP: python3-xlib is not installed"; exit 77; }
rm -rf "$WORK"
mkdir -p "$WORK/files" "$WORK/shots" "$WORK/home/config" "$WORK/home/runtime"
chmod 700 "$WORK/home/runtime"
WORK=$(readlink -f "$WORK")
files=$WORK/files shots=$WORK/shots
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
trap end_spawned EXIT

start_display || exit 1
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/config XDG_RUNTIME_DIR=$WORK/home/runtime
export LC_ALL=C.UTF-8
# Under AddressSanitizer: what the system's libraries keep is theirs.
export LSAN_OPTIONS=suppressions=$(dirname "$(readlink -f "$0")")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR SESSION_MANAGER
WM=
if [ "${BRANTEL_E2E_WM:-openbox}" == openbox ]; then start_window_manager || exit 1; fi
echo "display $DISPLAY, window manager: ${WM:-none}"

# Windows by their name, visible ones only; the first, or nothing.
window() { timeout "${2:-20}" xdotool search --sync --onlyvisible --name "$1" 2> /dev/null | head -1; }
windows() { xdotool search --onlyvisible --name "$1" 2> /dev/null; }
no_windows() { [ -z "$(windows "$1")" ]; }
gone() { wait_for 20 no_windows "$1"; }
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
geometry_is() { eq "$(geometry "$1")" "$2"; }
states() { [ -z "$1" ] || xprop -id "$1" _NET_WM_STATE 2> /dev/null; }
above() { grep -q _NET_WM_STATE_ABOVE <<< "$(states "$1")"; }
not_above() { ! above "$1"; }
focused() { eq "$(xdotool getwindowfocus 2> /dev/null)" "$1"; }
transient_for() {  # transient_for WINDOW OWNER
  eq "$(xprop -id "$1" WM_TRANSIENT_FOR 2> /dev/null | grep -o '0x[0-9a-f]*')" "$(printf '0x%x' "$2")"
}
# Motif's hints as "flags functions decorations", in decimal.
motif() { xprop -id "$1" _MOTIF_WM_HINTS 2> /dev/null | sed -n 's/.*= //p' | awk -F', ' '{ printf "%d %d %d", $1, $2, $3 }'; }
motif_functions_are() { local m; read -r -a m <<< "$(motif "$1")"; eq "$((m[0] & 1)) ${m[1]}" "1 $2"; }
motif_without_min_max() { local m; read -r -a m <<< "$(motif "$1")"; eq "$((m[0] & 1)) $((m[1] & 0x19))" "1 0"; }
motif_undecorated() { local m; read -r -a m <<< "$(motif "$1")"; eq "$((m[0] & 2)) ${m[2]}" "2 0"; }
allowed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2> /dev/null; }
offers_none_of() {  # offers_none_of WINDOW ACTION...: the window manager allows none of them
  local a=$1 all
  all=$(allowed "$1")
  shift
  for a in "$@"; do grep -q "_NET_WM_ACTION_$a\b" <<< "$all" && { echo "     offers $a" >&2; return 1; }; done
  return 0
}
# The program's popups shown (menus, lists): its windows that the window
# manager does not manage.
popups() {
  local w
  for w in $(xdotool search --onlyvisible --class '^Brantel$' 2> /dev/null); do
    xwininfo -id "$w" -all 2> /dev/null | grep -q 'Override Redirect State: yes' && echo "$w"
  done
}
popup_open() { [ -n "$(popups)" ]; }
no_popup() { [ -z "$(popups)" ]; }
shot() { import -window root "$shots/$1.png"; }
shot_steady() { steady_screenshot "$shots/$1.png"; }
pixels() {  # pixels PNG X Y W H: "x y RRGGBB" per pixel of the area
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): [^#]*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p'
}
crop() { convert "$1" -crop "$4x$5+$2+$3" +repage "$6"; }
identical() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" == "0" ]; }
differ() { ! identical "$1" "$2"; }
bytes() { od -An -c "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
bytes_are() { eq "$(bytes "$1")" "$2"; }
becomes() { check_soon "$1" 20 bytes_are "$2" "$3"; }  # becomes DESCRIPTION FILE BYTES

app=
start() {  # start [EXE]: the program, in the folder of the files
  cd "$files" && spawn "${1:-$exe}" >> "$WORK/app.err" 2>&1
  cd - > /dev/null
  app=$SPAWNED
}
ended() { ! kill -0 "$app" 2> /dev/null; }
finish() {  # finish: waits for the program's end; its exit code in $rc
  wait_for 30 ended || { echo "     (the program did not end; stopping it)"; kill "$app"; }
  wait "$app"
  rc=$?
}
press_release() {  # press_release X1 Y1 X2 Y2: left button down at one point, up at another
  xdotool mousemove "$1" "$2" mousedown 1 mousemove "$3" "$4" mouseup 1
}
click_strip() { xdotool mousemove 500 8 click 1; }
open_menu() { xdotool mousemove 480 8 click 3 && wait_for 20 popup_open; }
# The program has handled every event sent before: its context menu opens
# and closes again. It cannot while a dialog or a box is up.
events_done() { open_menu && xdotool key Escape && wait_for 20 no_popup; }
dialog_title='^Select file to convert\.\.\.$'
no_dialog() { no_windows "$dialog_title"; }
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
  xdotool mousemove $((g[0] + 300)) $((g[1] + g[3] - 24)) click 1
  wait_for 20 popup_open && xdotool key "$2" Return
  wait_for 20 no_popup
  xdotool mousemove 10 1000  # no hover light on the list in the screenshots
}
close_dialog() {  # close_dialog: Escape, once more when the first only closed the name completion
  local i
  for i in 1 2 3; do
    xdotool key Escape
    wait_for 10 no_dialog && return 0
  done
  return 1
}
# Types into the file-name field, reached by its access key (File name).
type_path() {  # type_path PATH [SHOT]: with a screenshot before Enter
  xdotool key alt+n type --delay 15 "$1"
  [ -z "${2:-}" ] || shot_steady "$2"
  xdotool key Return
}
# The box: the program's window named by the title that is neither the
# taskbar entry (1 x 1) nor a popup.
box_window() {
  local w
  for w in $(windows '^Brantel$'); do
    [ "$(geometry "$w" | cut -d' ' -f3)" != 1 ] || continue
    xwininfo -id "$w" -all | grep -q 'Override Redirect State: yes' && continue
    echo "$w"
  done | head -1
}
box_up() { [ -n "$(box_window)" ]; }
centred_on_screen() {  # centred_on_screen WINDOW: its frame, within a pixel
  local f
  read -r -a f <<< "$(frame "$1")"
  [ ${#f[@]} -eq 4 ] && [ $((f[0] + f[2] / 2 - 640)) -ge -1 ] && [ $((f[0] + f[2] / 2 - 640)) -le 1 ] &&
    [ $((f[1] + f[3] / 2 - 512)) -ge -1 ] && [ $((f[1] + f[3] / 2 - 512)) -le 1 ]
}
dialog_placed() {  # centred across, a third of the free height above
  local f
  read -r -a f <<< "$(frame "$1")"
  [ ${#f[@]} -eq 4 ] && eq "${f[0]} ${f[1]}" "$(((1280 - f[2]) / 2)) $(((1024 - f[3]) / 3))"
}
strip_painted() { shot strip && [ "$(pixels "$shots/strip.png" 446 3 1 1 | cut -d' ' -f3)" == BAF0AC ]; }
taskbar_entry() {
  local w
  for w in $(windows '^Brantel$'); do [ "$(geometry "$w" | cut -d' ' -f3,4)" == "1 1" ] && echo "$w"; done | head -1
}
entry_up() { [ -n "$(taskbar_entry)" ]; }

sample=$files/sample.txt
printf 'one\ntwo\r\nthree\rfour\n\nlast' > "$sample"
printf 'a\nb\n' > "$files/other.txt"

echo "== the strip"
start
strip=$(window '^fmMainBrantel$' 30)
[ -n "$strip" ] || { echo "FAIL the strip did not come up"; cat "$WORK/app.err"; exit 1; }
check_soon "strip at (444, 0), 113 x 17" 20 geometry_is "$strip" "444 0 113 17"
check "strip has no taskbar entry" grep -q _NET_WM_STATE_SKIP_TASKBAR <<< "$(states "$strip")"
check "strip stays above others" above "$strip"
check "strip has no frame" motif_undecorated "$strip"
check "strip asks to be closed at most, not moved, resized, minimised or maximised" \
  motif_functions_are "$strip" 32
if [ -n "$WM" ]; then
  check "the window manager offers no move, resize, minimise or maximise for the strip" \
    offers_none_of "$strip" MOVE RESIZE MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT
fi
# The first motion starts the window manager's move, the next ones carry
# it. On a fresh X server Alt counts as held only after a first key.
xdotool key alt
xdotool mousemove 500 8 keydown alt mousedown 1 mousemove 510 20 mousemove 600 100 mousemove 700 300 \
  mouseup 1 keyup alt
check "Alt and a drag with the mouse leave the strip in its place" events_done
check "at (444, 0)" geometry_is "$strip" "444 0 113 17"
check "and run nothing" no_dialog
wait_for 20 entry_up
entry=$(taskbar_entry)
check "the taskbar entry: a window named by the title" test -n "$entry"
check "the taskbar entry is not kept off the taskbar" bash -c '! grep -q SKIP_TASKBAR <<< "$1"' _ "$(states "$entry")"
check "the taskbar entry shows the icon" grep -q 'Icon (32 x 32)' <<< "$(xprop -id "$entry" _NET_WM_ICON)"
if [ -n "$WM" ]; then
  check "the window manager lists the taskbar entry" grep -q "$(printf '0x%x' "$entry")" <<< "$(xprop -root _NET_CLIENT_LIST)"
fi

check_soon "the strip is painted" 20 strip_painted
crop "$shots/strip.png" 444 0 113 17 "$shots/strip-only.png"
convert "$shots/strip-only.png" -scale 800% "$shots/strip-x8.png"
pixels "$shots/strip.png" 444 0 113 17 > "$WORK/strip.txt"
# Qt's palette without a desktop theme: button highlight white, button
# shadow 9F9F9F; the window text black.
edge=$(awk '($2 == 0 && $1 < 112) || ($1 == 0 && $2 < 16) { if ($3 != "FFFFFF") n++ }
  ($1 == 112 || $2 == 16) { if ($3 != "9F9F9F") n++ } END { print n + 0 }' "$WORK/strip.txt")
check "edge: top and left in the highlight, right and bottom in the shadow" eq "$edge" 0
read -r others ink left right top bottom <<< "$(awk '$1 > 0 && $1 < 112 && $2 > 0 && $2 < 16 {
    if ($3 == "BAF0AC") next
    if ($3 != "000000") { o++; next }
    n++; if (l == "" || $1 < l) l = $1; if ($1 > r) r = $1; if (t == "" || $2 < t) t = $2; if ($2 > b) b = $2
  } END { print o + 0, n + 0, l, r, t, b }' "$WORK/strip.txt")"
check "face RGB(186, 240, 172) and the caption in black, nothing else" eq "$others" 0
check "the caption is drawn ($ink pixels, x $left..$right, y $top..$bottom)" test "$ink" -gt 100
check "the caption is centred across the face" test $(((left - 1) - (111 - right))) -ge -2 -a $(((left - 1) - (111 - right))) -le 2
check "the caption lies inside the edge" test "$top" -ge 1 -a "$bottom" -le 15
# On Windows the caption is 103 of the face's 111 pixels wide, in MS Sans Serif.
check "the caption keeps room on the face, as on Windows" test "$left" -ge 4 -a "$right" -le 108
check "the taskbar entry shows no pixel" eq "$(pixels "$shots/strip.png" 640 512 1 1 | cut -d' ' -f3)" 000000

echo "== the dialog, a conversion, and what it remembers"
click_strip
dialog=$(window "$dialog_title")
check "a left click opens the dialog titled \"Select file to convert...\"" test -n "$dialog"
check_soon "the dialog has the keyboard focus" 20 focused "$dialog"
check "the dialog belongs to the program's taskbar window" transient_for "$dialog" "$entry"
check "the dialog asks for neither minimise nor maximise" motif_without_min_max "$dialog"
check_soon "the dialog stands centred, a third of the free height above it" 20 dialog_placed "$dialog"
[ -n "$WM" ] && check_soon "strip not above others while the dialog is up" 20 not_above "$strip"
shot_steady dialog-first
combo_row "$dialog" "$shots/dialog-first.png" "$WORK/entry-textfiles.png"
choose_entry "$dialog" Down
shot_steady dialog-all-files
combo_row "$dialog" "$shots/dialog-all-files.png" "$WORK/entry-all.png"
check "the filter list has a second entry" differ "$WORK/entry-textfiles.png" "$WORK/entry-all.png"
echo "before: $(bytes "$sample")"
type_path "$sample" dialog-typed
check "Enter closes the dialog" gone "$dialog_title"
becomes "the typed file is converted byte for byte" "$sample" 'o n e \r \n t w o \r \n t h r e e \r \n f o u r \r \n \r \n l a s t \r \n'
echo "after:  $(bytes "$sample")"
[ -n "$WM" ] && check_soon "strip above others again" 20 above "$strip"

printf 'p\nq' > "$sample"
click_strip
dialog=$(window "$dialog_title")
check_soon "the next run stands centred too" 20 dialog_placed "$dialog"
shot_steady dialog-second
combo_row "$dialog" "$shots/dialog-second.png" "$WORK/entry-second.png"
check "the entry chosen at OK is selected again" identical "$WORK/entry-all.png" "$WORK/entry-second.png"
xdotool key Return
gone "$dialog_title"
becomes "Enter on the path kept from OK converts that file again" "$sample" 'p \r \n q \r \n'

echo "== cancel"
printf 'r\ns' > "$sample"
click_strip
dialog=$(window "$dialog_title")
check_soon "the dialog stands in its place" 20 dialog_placed "$dialog"
choose_entry "$dialog" Up
xdotool key alt+n type --delay 15 "$files/other.txt"
check "Escape closes the dialog" close_dialog
check "the program has handled the keys" events_done
check "cancel converts nothing" eq "$(bytes "$files/other.txt") | $(bytes "$sample")" 'a \n b \n | r \n s'
click_strip
dialog=$(window "$dialog_title")
check_soon "the dialog stands in its place again" 20 dialog_placed "$dialog"
shot_steady dialog-after-cancel
combo_row "$dialog" "$shots/dialog-after-cancel.png" "$WORK/entry-after-cancel.png"
check "a cancel keeps the entry chosen at the last OK" identical "$WORK/entry-all.png" "$WORK/entry-after-cancel.png"
xdotool key Return
gone "$dialog_title"
becomes "a cancel keeps the path chosen at the last OK" "$sample" 'r \r \n s \r \n'

echo "== what a click is"
press_release 500 8 500 300
check "the program has handled the press and the release" events_done
check "press on the strip, release outside: nothing" no_dialog
press_release 500 300 500 8
check "the program has handled them again" events_done
check "press outside, release on the strip: nothing" no_dialog
xdotool mousemove 500 8 click --repeat 2 --delay 60 1
dialog=$(window "$dialog_title")
check "a double click opens one dialog" eq "$(windows "$dialog_title" | wc -l)" 1
close_dialog
check "the program has handled the double click" events_done
check "and no second one after it" no_dialog

echo "== the context menu"
check "a right click opens the menu" open_menu
shot menu
crop "$shots/menu.png" 420 0 260 80 "$shots/menu-only.png"
check "with its corner at the pointer" grep -q '+480+8 ' <<< "$(xwininfo -root -tree)"
xdotool key Escape
wait_for 20 no_popup
check "the program has handled the menu" events_done
check "dismissing the menu runs nothing" no_dialog
open_menu && xdotool key s
dialog=$(window "$dialog_title")
check "\"select file\" (its access key S) opens the dialog" test -n "$dialog"
close_dialog

echo "== a file that cannot be opened"
click_strip
dialog=$(window "$dialog_title")
check_soon "the dialog has the keyboard focus again" 20 focused "$dialog"
type_path "$files/missing.txt"
gone "$dialog_title"
check_soon "the exception box comes up, captioned with the title" 20 box_up
box=$(box_window)
check_soon "the box has the keyboard focus" 20 focused "$box"
check "the box belongs to the program's taskbar window" transient_for "$box" "$entry"
check "the box asks for neither minimise nor maximise" motif_without_min_max "$box"
check_soon "the box stands centred on the screen ($(frame "$box"))" 20 centred_on_screen "$box"
shot_steady exception-box
[ -n "$WM" ] && check "strip not above others while the box is up" not_above "$strip"
click_strip
check "the box keeps the keyboard focus" focused "$box"
xdotool key Return
check_soon "Return closes the box" 20 bash -c '[ -z "$1" ] || ! xwininfo -id "$1" > /dev/null 2>&1' _ "$box"
check "the program has handled the click on the strip" events_done
check "the click while the box was up is lost" no_dialog
check "no file is created" test ! -e "$files/missing.txt"
[ -n "$WM" ] && check_soon "strip above others again after the box" 20 above "$strip"
printf 'x\ry' > "$files/good.ini"
click_strip
window "$dialog_title" > /dev/null
type_path "$files/good.ini"
gone "$dialog_title"
becomes "the next click converts a good file" "$files/good.ini" 'x \r \n y \r \n'

echo "== files dropped on the strip"
# Dropped as a file manager drops them (XDND, text/uri-list); names are
# bytes: a space and a Latin-1 byte travel escaped in the URI. Beside the
# latter lies the name that Qt shows alike (U+FFFD), which stays as it is.
one="$files/drop one.txt" two=$(printf '%s/dr\xf6p.txt' "$files") last="$files/drop last.txt"
alike=$(printf '%s/dr\xef\xbf\xbdp.txt' "$files")
printf 'd\ne' > "$one"
printf 'f\rg' > "$two"
printf 'f\rg' > "$alike"
printf 'h\ni' > "$last"
printf 'during\n' > "$files/during.txt"
mkdir -p "$files/folder"
check "two files dropped on the strip" eq "$(drop 500 8 "$one" "$two")" dropped
becomes "the first is converted" "$one" 'd \r \n e \r \n'
becomes "the second, named with a byte that is no UTF-8, too" "$two" 'f \r \n g \r \n'
check "the program has handled the drop" events_done
check "the name that Qt shows alike stays as it is" bytes_are "$alike" 'f \r g'
check "without the dialog" no_dialog
check "the strip stays in its place" geometry_is "$strip" "444 0 113 17"
printf 'x\ry' > "$files/good.ini"
printf 'd\ne' > "$one"
click_strip
window "$dialog_title" > /dev/null
xdotool key Return
gone "$dialog_title"
becomes "the dialog still offers the file chosen in it last" "$files/good.ini" 'x \r \n y \r \n'
check "and not the dropped one" bytes_are "$one" 'd \n e'
check "a file on the web is refused" eq "$(drop 500 8 https://example.org/notes.txt)" refused
check "a drop of three: a missing file, a folder, a good file" \
  eq "$(drop 500 8 "$files/missing.txt" "$files/folder" "$last")" dropped
check_soon "the missing file's box comes up" 20 box_up
box=$(box_window)
[ -n "$WM" ] && check "strip not above others while the box is up" not_above "$strip"
check "the good file waits" bytes_are "$last" 'h \n i'
check "a drop while the box is up is refused" eq "$(drop 500 8 "$files/during.txt")" refused
shot_steady drop-box
box_closed() { [ -z "$1" ] || ! xwininfo -id "$1" > /dev/null 2>&1; }
check_soon "the box has the keyboard focus" 20 focused "$box"
xdotool key Return
check_soon "Return closes the box" 20 box_closed "$box"
check_soon "the folder's box comes next" 20 box_up
box=$(box_window)
check "the good file still waits" bytes_are "$last" 'h \n i'
check_soon "that box has the keyboard focus" 20 focused "$box"
xdotool key Return
check_soon "Return closes that box" 20 box_closed "$box"
becomes "then the good file is converted" "$last" 'h \r \n i \r \n'
check "the drop while the box was up converted nothing" bytes_are "$files/during.txt" 'd u r i n g \n'
check "nothing was created" test ! -e "$files/missing.txt" -a -z "$(ls -A "$files/folder")"
[ -n "$WM" ] && check_soon "strip above others again" 20 above "$strip"
check "the strip is still in its place" geometry_is "$strip" "444 0 113 17"
shot_steady drop-after

echo "== drags whose source ends halfway"
# A file manager may end in the middle of a drag, without a drop or a
# leave: each drag after it is answered for itself.
printf 'l\nm' > "$last"
check "a drag of a file on the web, its source ending once refused" \
  eq "$(drop --quit 500 8 https://example.org/notes.txt)" refused
check "the next drag, of a good file, is dropped" eq "$(drop 500 8 "$last")" dropped
becomes "and converts it" "$last" 'l \r \n m \r \n'
check "a drag of a good file, its source ending once accepted" \
  eq "$(drop --quit 500 8 "$files/during.txt")" accepted
check "the next drag, of a file on the web, is refused at once" \
  eq "$(drop --quit 500 8 https://example.org/notes.txt)" refused
check "and the one after it, of a good file, is dropped" eq "$(drop 500 8 "$one")" dropped
becomes "and converts it" "$one" 'd \r \n e \r \n'
check "the program has handled the drags" events_done
check "the drag that ended halfway converted nothing" bytes_are "$files/during.txt" 'd u r i n g \n'

echo "== the end"
open_menu && xdotool key e
finish
check "\"exit\" ends the program with exit code 0" eq "$rc" 0
check "and its windows are gone" no_windows 'Brantel'

start
strip=$(window '^fmMainBrantel$' 30)
wait_for 20 entry_up
"$request" close "$(taskbar_entry)"
finish
check "closing the taskbar entry ends with exit code 0" eq "$rc" 0

# At 120 pixels per inch (Xft.dpi, as desktops set it) the strip grows
# with its font and stays in its place.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	120
"
grown() {
  local g
  read -r -a g <<< "$(geometry "$1")"
  [ ${#g[@]} -eq 4 ] && [ "${g[0]} ${g[1]}" == "444 0" ] && [ "${g[2]}" -gt 113 ] && [ "${g[3]}" -gt 17 ] &&
    [ $((g[2] * 17 / g[3])) -ge 110 ] && [ $((g[2] * 17 / g[3])) -le 116 ]
}
start
strip=$(window '^fmMainBrantel$' 30)
check_soon "at 120 pixels per inch the strip grows and stays at (444, 0) ($(geometry "$strip"))" 20 grown "$strip"
xdotool mousemove 460 5 click 3 && wait_for 20 popup_open && xdotool key e
finish
xprop -root -remove RESOURCE_MANAGER

mkdir -p "$WORK/broken"
perl -pe 's/BorderStyle = bsNone/BorderStyle = bsNona/' "$exe" > "$WORK/broken/Brantel"
chmod +x "$WORK/broken/Brantel"
check "the copy holds a broken form description" grep -q 'BorderStyle = bsNona' "$WORK/broken/Brantel"
start "$WORK/broken/Brantel"
fatal=$(window '^Anwendungsfehler$' 30)
check "a broken form description shows the box \"Anwendungsfehler\"" test -n "$fatal"
check_soon "the box has the keyboard focus" 20 focused "$fatal"
shot_steady fatal-error
check "and no strip" no_windows '^fmMainBrantel$'
xdotool key Return
finish
check "then the program ends with exit code 1" eq "$rc" 1

echo "screenshots: $shots"
if ! summary; then
  echo "the program said:"
  cat "$WORK/app.err"
  exit 1
fi
echo "all checks held"
