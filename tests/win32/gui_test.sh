#!/bin/bash
# Brantel.exe end to end: the program of either Windows build under Wine
# (the i686 one under the 32-bit Wine) on a virtual display of its own,
# driven with real mouse and key events (xdotool), watched through
# screenshots and through probe.exe, which reads windows' places, styles
# and texts from another Wine process. Every check waits for what it
# checks, with a deadline.
#   gui_test.sh BRANTEL.EXE PROBE.EXE WORK-FOLDER
set -u
EXE=$(realpath "$1")
PROBE=$(realpath "$2")
WORK=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$WORK/files" "$WORK/broken" "$WORK/missing"
mkdir -p "$WORK/files"
WORK=$(realpath "$WORK")
. "$here/lib.sh"

cleanup() {
  kill_app
  stop_wine
  end_spawned
}
trap cleanup EXIT

start_display || exit 1
start_wine "$EXE" || exit 1
F=$WORK/files

# The strip's face, away from its caption, and where clicks go.
SX=450 SY=8

strip_line() { probe windows | grep ' class=TfmMainBrantel ' | head -n 1; }
app_line() { probe windows | grep ' class=TApplication ' | head -n 1; }
enabled() { field "$1" enabled; }
topmost() { echo $(((0x$(field "$1" exstyle) & 0x8) != 0)); }
strip_state_is() { local l; l=$(strip_line); eq "$(enabled "$l"),$(topmost "$l")" "$1"; }
strip_shown_is() { local l; l=$(strip_line); eq "$(field "$l" visible),$(field "$l" rect)" "$1"; }

# Waits until FILE holds exactly the bytes of EXPECTED (a file).
same_bytes() { cmp -s "$1" "$2"; }
converted() {  # converted FILE EXPECTED
  wait_for 20 same_bytes "$1" "$2" || { od -c "$1" | head -n 5 >&2; return 1; }
}

open_dialog() {  # clicks the strip and prints the dialog's line
  xdotool mousemove $SX $SY click 1
  wait_window '#32770' 'Select file to convert...' 20
}
dialog_gone() { wait_for 20 no_window '#32770' 'Select file to convert...'; }
no_dialog() { no_window '#32770' ''; }
menu_gone() { no_window '#32768' ''; }
# The program has handled every event sent before: its context menu opens
# and closes again. It cannot while a dialog or a box is up.
events_done() {
  xdotool mousemove 470 10 click 3
  wait_window '#32768' '' 20 > /dev/null && xdotool key Escape && wait_for 20 menu_gone
}
strip_painted() { shot strip && eq "$(pixel strip 446 3)" "186,240,172"; }

dialog_name() { text_of "$(probe children "$1" | grep ' class=Edit ' | grep ' id=1148 ')"; }
dialog_filters() { probe children "$1" | grep '^entry id=1136 ' | sed 's/^entry id=1136 //'; }

set_name() {  # set_name DIALOG-HWND PATH: replaces the dialog's file name
  click_on "$(probe children "$1" | grep ' class=Edit ' | grep ' id=1148 ')"
  xdotool key --delay 30 End shift+Home
  xdotool type --delay 15 "$2"
}

# The folder the dialog shows: the selected entry of its "Look in" list.
dialog_folder() { probe children "$1" | grep '^entry id=1137 ' | grep ' selected=1 ' | sed 's/.* text=//'; }

# The exception box is up with TEXT; the message a name in F gets when
# it cannot be opened.
box_says() {  # box_says TEXT
  find_window '#32770' 'Brantel' || return 1
  eq "$(text_of "$(probe children "$(field "$WINDOW_LINE" hwnd)" | grep ' id=65535 ' | grep -v 'text=$')")" "$1"
}
cannot_open() { printf 'Datei %s kann nicht geöffnet werden.' "$(winpath "$F/$1" | sed 's/\\/\\\\/g')"; }
# Clicks OK on the box that is up and waits until it has gone: a key
# could reach the box before it has the keyboard focus.
close_box() {
  local hwnd
  find_window '#32770' 'Brantel' || return 1
  hwnd=$(field "$WINDOW_LINE" hwnd)
  click_on "$(probe children "$hwnd" | grep ' class=Button ' | grep ' text=OK')"
  wait_for 20 box_gone "$hwnd"
}
box_gone() { ! probe windows | grep -q " hwnd=$1 .* visible=1 "; }

list_gone() { no_window ComboLBox ''; }
filter_selected() { dialog_filters "$1" | grep -q "^index=$2 selected=1 "; }
pick_filter() {  # pick_filter DIALOG-HWND Up|Down: moves the file type one entry
  local now next
  now=$(dialog_filters "$1" | sed -n 's/^index=\([0-9]*\) selected=1 .*/\1/p')
  next=$((now + 1))
  [ "$2" = Up ] && next=$((now - 1))
  click_on "$(probe children "$1" | grep ' class=ComboBox ' | grep ' id=1136 ')"
  wait_window ComboLBox '' 20 > /dev/null
  xdotool key "$2" Return
  wait_for 20 list_gone && wait_for 20 filter_selected "$1" "$next"
}

echo "--- the strip"
start_app "$EXE"
strip=$(wait_window TfmMainBrantel '' 30)
app=$(app_line)
check "the strip shows" test -n "$strip"
check "at (444, 0), 113 x 17" eq "$(field "$strip" rect)" "444,0,113,17"
style=0x$(field "$strip" style)
exstyle=0x$(field "$strip" exstyle)
check "a popup window" eq $(((style & 0x80000000) != 0)) 1
check "no caption, border, frame, system menu or boxes" eq $((style & 0x00CF0000)) 0
check "no edges of the frame" eq $((exstyle & 0x20301)) 0
check "topmost" eq "$(topmost "$strip")" 1
check "owned by the application window" eq "$(field "$strip" owner)" "$(field "$app" hwnd)"
check "the application window is titled Brantel" eq "$(text_of "$app")" "Brantel"
check "the application window is visible and has no size" \
  eq "$(field "$app" visible),$(field "$app" rect | cut -d, -f3,4)" "1,0,0"
pid=$(field "$strip" pid)
# A taskbar button: a visible window without owner and not a tool window,
# or one that asks for a button.
buttons=$(probe windows | grep " pid=$pid " | grep ' visible=1 ' | while read -r l; do
  ex=0x$(field "$l" exstyle)
  if [ "$(field "$l" owner)" = 0 ] && [ $((ex & 0x80)) = 0 ] || [ $((ex & 0x40000)) != 0 ]; then
    field "$l" class
  fi
done)
check "one taskbar window, the application window's" eq "$buttons" "TApplication"

check "the strip is painted" wait_for 20 strip_painted
colors=$(probe colors)
light=$(printf '%s\n' "$colors" | sed -n 's/^highlight=//p')
dark=$(printf '%s\n' "$colors" | sed -n 's/^shadow=//p')
text=$(printf '%s\n' "$colors" | sed -n 's/^text=//p')
check "face RGB(186, 240, 172)" eq "$(pixel strip 446 3),$(pixel strip 554 13)" \
  "186,240,172,186,240,172"
check "top row and left column in the highlight colour" \
  eq "$(pixel strip 500 0),$(pixel strip 444 8),$(pixel strip 444 0)" "$light,$light,$light"
check "right column and bottom row in the shadow colour" \
  eq "$(pixel strip 556 8),$(pixel strip 500 16),$(pixel strip 556 0),$(pixel strip 444 16)" \
  "$dark,$dark,$dark,$dark"
# The caption: the pixels on the face that are not the face's colour.
read -r cl cr ct cb n < <(convert "$WORK/strip.png" -crop 111x15+445+1 +repage -depth 8 txt:- |
  awk -F'[,: ()]+' 'NR > 1 && !($4 == 186 && $5 == 240 && $6 == 172) {
      if (n == 0 || $1 < l) l = $1; if ($1 > r) r = $1
      if (n == 0 || $2 < t) t = $2; if ($2 > b) b = $2; n++ }
    END { print l, r, t, b, n }')
check "a caption is drawn on the face" test "${n:-0}" -gt 50
check "in the window-text colour" test "$(convert "$WORK/strip.png" -crop 111x15+445+1 +repage \
  -depth 8 txt:- | grep -c -F "($text)")" -gt 30
check "centred horizontally" test $(((110 - cr) - cl)) -ge -1 -a $(((110 - cr) - cl)) -le 1
check "centred vertically" test $(((14 - cb) - ct)) -ge -2 -a $(((14 - cb) - ct)) -le 2

echo "--- a left click runs the dialog; OK converts the file"
printf 'ab\ncd\rx\r\n\n\ry' >"$F/one.txt"
printf 'ab\r\ncd\r\nx\r\n\r\n\r\ny\r\n' >"$F/one.want"
dialog=$(open_dialog)
check "the dialog opens with its title" test -n "$dialog"
hd=$(field "$dialog" hwnd)
check "the filters, the first selected" eq "$(dialog_filters "$hd")" \
  "index=0 selected=1 text=Textfiles (*.txt;*.sql;*.ini)
index=1 selected=0 text=All Files"
check "an empty file name at first" eq "$(dialog_name "$hd")" ""
dialog_placed() {  # dialog_placed HWND
  local dx dy dw dh
  IFS=, read -r dx dy dw dh <<< "$(field "$(probe windows | grep "hwnd=$1 ")" rect)"
  eq "$dx,$dy" "$(((1280 - dw) / 2)),$(((1024 - dh) / 3))"
}
check_soon "centred, a third of the free height above" 20 dialog_placed "$hd"
strip=$(strip_line)
app=$(app_line)
check "the strip is disabled and not topmost meanwhile" \
  eq "$(enabled "$strip"),$(topmost "$strip"),$(enabled "$app")" "0,0,0"
check "the dialog is owned by the application window" \
  eq "$(field "$dialog" owner)" "$(field "$app" hwnd)"
shot dialog
set_name "$hd" "$(winpath "$F/one.txt")"
xdotool key Return
check "the file is converted byte for byte" converted "$F/one.txt" "$F/one.want"
check "the dialog is gone" dialog_gone
check_soon "the strip is enabled and topmost again" 20 strip_state_is "1,1"

echo "--- a press that ends elsewhere is no click"
xdotool mousemove $SX $SY mousedown 1 mousemove 700 300 mouseup 1
check "the program has handled the press and the release" events_done
check "press inside, release outside: nothing" no_dialog
xdotool mousemove 700 300 mousedown 1 mousemove $SX $SY mouseup 1
check "the program has handled them again" events_done
check "press outside, release inside: nothing" no_dialog

echo "--- a press whose capture is taken away is no click"
strip=$(strip_line)
panel=$(field "$(probe children "$(field "$strip" hwnd)" | grep ' class=TPanel ' | head -n 1)" hwnd)
capture_is() { eq "$(probe capture "$panel")" "$1"; }
xdotool mousemove $SX $SY mousedown 1
check_soon "a press on the panel captures the mouse" 20 capture_is "$panel"
probe send "$panel" 0x1F 0 0 > /dev/null  # WM_CANCELMODE, as the system sends it
check_soon "the capture is taken away" 20 capture_is 0
xdotool mouseup 1
check "the program has handled the release" events_done
check "a release over the panel then runs nothing" no_dialog

echo "--- the dialog remembers the file and the filter after OK only"
printf 'p\nq' >"$F/two.sql"
printf 'p\r\nq\r\n' >"$F/two.want"
printf 'keep\n' >"$F/three.txt"
dialog=$(open_dialog)
hd=$(field "$dialog" hwnd)
# The dialog opens in the folder of the pre-filled path and shows the name.
check "the last file is pre-filled" eq "$(dialog_folder "$hd")|$(dialog_name "$hd")" "files|one.txt"
check "the second filter entry is picked" pick_filter "$hd" Down
set_name "$hd" "$(winpath "$F/two.sql")"
xdotool key Return
check "a file chosen under All Files is converted" converted "$F/two.sql" "$F/two.want"
dialog=$(open_dialog)
hd=$(field "$dialog" hwnd)
check "the next run shows that file" eq "$(dialog_folder "$hd")|$(dialog_name "$hd")" "files|two.sql"
check "and that filter" eq "$(dialog_filters "$hd" | grep -c 'index=1 selected=1')" 1
check "the first filter entry is picked" pick_filter "$hd" Up
set_name "$hd" "$(winpath "$F/three.txt")"
xdotool key Escape
check "Escape closes the dialog" dialog_gone
check "the program has handled the keys" events_done
check "cancel touches nothing" eq "$(cat "$F/three.txt")" "keep"

echo "--- a double click runs the command once"
xdotool mousemove $SX $SY click --repeat 2 --delay 60 1
dialog=$(wait_window '#32770' 'Select file to convert...' 20)
check "one dialog" eq "$(probe windows | grep ' class=#32770 ' | grep -c ' visible=1 ')" 1
hd=$(field "$dialog" hwnd)
check "after a cancel, what the run before showed" \
  eq "$(dialog_name "$hd"),$(dialog_filters "$hd" | grep -c 'index=1 selected=1')" "two.sql,1"
xdotool key Escape
dialog_gone
check "the program has handled the double click" events_done
check "no second dialog follows" no_dialog

echo "--- the context menu"
xdotool mousemove 470 10 click 3
menu=$(wait_window '#32768' '' 20)
check "opens at the pointer" eq "$(field "$menu" rect | cut -d, -f1,2)" "470,10"
shot menu
IFS=, read -r mx my mw mh <<<"$(field "$menu" rect)"
printf 'm\rn' >"$F/four.txt"
printf 'm\r\nn\r\n' >"$F/four.want"
xdotool mousemove $((mx + 20)) $((my + mh * 3 / 4)) click 1  # the second row
dialog=$(wait_window '#32770' 'Select file to convert...' 20)
check "the second item, select file, runs the dialog" test -n "$dialog"
hd=$(field "$dialog" hwnd)
set_name "$hd" "$(winpath "$F/four.txt")"
xdotool key Return
check "and converts like a click" converted "$F/four.txt" "$F/four.want"
xdotool mousemove 470 10 click 3
wait_window '#32768' '' 20 > /dev/null
xdotool key s
check "S is the access key of select file" test -n "$(wait_window '#32770' \
  'Select file to convert...' 20)"
xdotool key Escape
dialog_gone
xdotool mousemove 470 10 click 3
wait_window '#32768' '' 20 > /dev/null
xdotool key Escape
wait_for 20 menu_gone
check "the program has handled the menu" events_done
check "a dismissed menu runs nothing" no_dialog

echo "--- a failed conversion is shown, and the next one runs"
printf 'g\nh' >"$F/five.txt"
printf 'g\r\nh\r\n' >"$F/five.want"
hd=$(field "$(open_dialog)" hwnd)
set_name "$hd" "$(winpath "$F/missing.txt")"
xdotool key Return
box=$(wait_window '#32770' 'Brantel' 20)
check "the exception box, captioned with the title" test -n "$box"
check "with the message and its full stop" box_says "$(cannot_open missing.txt)"
check "owned by the application window" eq "$(field "$box" owner)" "$(field "$(app_line)" hwnd)"
strip=$(strip_line)
check "the strip is disabled and not topmost meanwhile" \
  eq "$(enabled "$strip"),$(topmost "$strip")" "0,0"
check "no file was created" test ! -e "$F/missing.txt"
shot box
xdotool key Return
check "OK closes the box" wait_for 20 no_window '#32770' 'Brantel'
check_soon "the strip is enabled and topmost again" 20 strip_state_is "1,1"
strip=$(strip_line)
foreground_is() { eq "$(probe foreground)" "$1"; }
check_soon "and active again" 20 foreground_is "$(field "$strip" hwnd)"
hd=$(field "$(open_dialog)" hwnd)
set_name "$hd" "$(winpath "$F/five.txt")"
xdotool key Return
check "the next click converts a good file" converted "$F/five.txt" "$F/five.want"

echo "--- a UTF-16 file gets CR LF in its own encoding"
printf '\xff\xfea\x00\n\x00b\x00' >"$F/six.txt"
printf '\xff\xfea\x00\r\x00\n\x00b\x00\r\x00\n\x00' >"$F/six.want"
hd=$(field "$(open_dialog)" hwnd)
set_name "$hd" "$(winpath "$F/six.txt")"
xdotool key Return
check "a UTF-16 file is converted in its code units" converted "$F/six.txt" "$F/six.want"

echo "--- files dropped on the strip"
# Dropped as a file manager drops them on a window of Wine's, which
# posts WM_DROPFILES to the panel. Names are taken as they are, also one
# that code page 1252 cannot hold; its look-alike is left alone.
printf 'd\ne' >"$F/drop one.txt"
printf 'd\r\ne\r\n' >"$F/drop one.want"
printf 'f\rg' >"$F/dröp é.txt"
printf 'f\r\ng\r\n' >"$F/dröp é.want"
printf 'macron\n' >"$F/Āb.txt"
printf 'macron\r\n' >"$F/Āb.want"
printf 'look-alike\n' >"$F/Ab.txt"
printf 'during\n' >"$F/during.txt"
printf 'h\ni' >"$F/drop last.txt"
printf 'h\r\ni\r\n' >"$F/drop last.want"
mkdir -p "$F/folder"
check "two files dropped on the strip" eq "$(drop $SX $SY "$F/drop one.txt" "$F/dröp é.txt")" dropped
check "the first is converted" converted "$F/drop one.txt" "$F/drop one.want"
check "the second, named in code page 1252, too" converted "$F/dröp é.txt" "$F/dröp é.want"
check "the program has handled the drop" events_done
check "without the dialog" no_dialog
check "the strip stays in its place" strip_shown_is "1,444,0,113,17"
check "a drop of four: a missing file, a name the code page cannot hold, a folder, a good file" \
  eq "$(drop $SX $SY "$F/missing.txt" "$F/Āb.txt" "$F/folder" "$F/drop last.txt")" dropped
check_soon "the missing file's box comes first" 20 box_says "$(cannot_open missing.txt)"
check_soon "the strip is disabled and not topmost meanwhile" 20 strip_state_is "0,0"
check "the good file waits" eq "$(cat "$F/drop last.txt")" "$(printf 'h\ni')"
check "a drop while the box is up reaches the strip" eq "$(drop $SX $SY "$F/during.txt")" dropped
shot drop-box
check "OK closes the box" close_box
check "then the name with a character outside the code page is converted" \
  converted "$F/Āb.txt" "$F/Āb.want"
check_soon "then the folder is refused like a name that cannot be opened" 20 \
  box_says "$(cannot_open folder)"
check "OK closes that box too" close_box
check "then the good file is converted" converted "$F/drop last.txt" "$F/drop last.want"
check_soon "the strip is enabled and topmost again" 20 strip_state_is "1,1"
check "the program has handled the rest" events_done
check "the drop while the box was up converted nothing" eq "$(cat "$F/during.txt")" during
check "nor the look-alike of the name outside the code page" eq "$(cat "$F/Ab.txt")" look-alike
check "nothing was created" test ! -e "$F/missing.txt" -a -z "$(ls -A "$F/folder")"
check "the strip is still in its place" strip_shown_is "1,444,0,113,17"
shot drop-after

echo "--- names the code page cannot hold, chosen in the dialog and dropped"
# Each beside the file that code page 1252's "best fit" would make of its
# name (what the ANSI dialog gave back); that one stays as it was.
looks='Ωmega.txt|Omega.txt
日本.txt|ab.txt
＊.txt|a.txt
？.txt|x.txt
－v.txt|-v.txt
soft­hyphen.txt|softhyphen.txt'
mkdir -p "$F/u"
while IFS='|' read -r name other; do
  name=$(printf "$name")
  for how in chosen dropped; do
    printf 'n\n' >"$F/u/$name"
    printf 'n\r\n' >"$F/u/want"
    printf 'l\n' >"$F/u/$other"
    if [ $how = chosen ]; then
      hd=$(field "$(open_dialog)" hwnd)
      probe settext "$(field "$(probe children "$hd" | grep ' class=Edit ' | grep ' id=1148 ')" hwnd)" \
        "$(winpath "$F/u/$name")"
      check "$name: in the dialog as it is" \
        eq "$(dialog_name "$hd")" "$(winpath "$F/u/$name" | sed 's/\\/\\\\/g')"
      click_on "$(probe children "$hd" | grep ' class=Edit ' | grep ' id=1148 ')"
      xdotool key Return
    else
      check "$name: dropped" eq "$(drop $SX $SY "$F/u/$name")" dropped
    fi
    check "$name, $how: converted" converted "$F/u/$name" "$F/u/want"
    check "$name, $how: $other untouched" eq "$(cat "$F/u/$other")" l
  done
done <<< "$looks"
check "no box for any of them" events_done
check "a missing name outside the code page is dropped" eq "$(drop $SX $SY "$F/u/Ωmissing.txt")" dropped
check_soon "its box shows it as it is" 20 box_says "$(cannot_open u/Ωmissing.txt)"
shot unicode-box
check "OK closes that box" close_box

echo "--- exit"
xdotool mousemove 470 10 click 3
wait_window '#32768' '' 20 > /dev/null
xdotool key e
wait_app 20
check "exit ends the program with exit code 0" eq "$APP_RC" 0
check "and the strip is gone" test -z "$(strip_line)"

echo "--- the taskbar button: minimise, restore, Close"
start_app "$EXE"
wait_window TfmMainBrantel '' 30 > /dev/null
h=$(field "$(app_line)" hwnd)
strip_hidden() { eq "$(field "$(strip_line)" visible)" 0; }
probe send "$h" 0x112 0xF020 0 > /dev/null  # WM_SYSCOMMAND, SC_MINIMIZE
check_soon "minimising the application hides the strip" 20 strip_hidden
probe send "$h" 0x112 0xF120 0 > /dev/null  # SC_RESTORE
check_soon "restoring shows it again, in its place" 20 strip_shown_is "1,444,0,113,17"
probe send "$(field "$(app_line)" hwnd)" 0x112 0xF060 0 > /dev/null  # WM_SYSCOMMAND, SC_CLOSE
wait_app 20
check "ends the program with exit code 0" eq "$APP_RC" 0

echo "--- the end of the session"
start_app "$EXE"
wait_window TfmMainBrantel '' 30 > /dev/null
h=$(field "$(app_line)" hwnd)
check "logging off is not objected to" eq "$(probe send "$h" 0x11 0 0)" 1  # WM_QUERYENDSESSION
probe send "$h" 0x16 1 0 > /dev/null                                        # WM_ENDSESSION
wait_app 20
check "the session's end ends the program with exit code 0" eq "$APP_RC" 0

echo "--- a form description that cannot be read"
# Copies of the program patched in place, byte for byte: in one the
# description names a property that does not exist, in the other the
# description's resource has another name, so that none is found.
mkdir -p "$WORK/broken" "$WORK/missing"
perl -0777 -pe 's/TabOrder = 0/TabOrdre = 0/' "$EXE" >"$WORK/broken/Brantel.exe"
perl -0777 -pe 's/T\0F\0M\0M\0A\0I\0N\0B\0R\0A\0N\0T\0E\0L\0/T\0F\0M\0M\0A\0I\0N\0B\0R\0A\0N\0T\0E\0X\0/' \
  "$EXE" >"$WORK/missing/Brantel.exe"
check "the copies differ from the program" \
  test "$(cmp -l "$EXE" "$WORK/broken/Brantel.exe" | wc -l),$(cmp -l "$EXE" \
    "$WORK/missing/Brantel.exe" | wc -l)" = "2,1"
fatal_case() {  # fatal_case EXE CLASS MESSAGE
  start_app "$1"
  local box
  box=$(wait_window '#32770' 'Anwendungsfehler' 30)
  check "$2: the fatal-error box" test -n "$box"
  check "$2: class, module, offset, then the message with its full stop" \
    grep -Eq "^Exception $2 in Modul Brantel\.exe bei [0-9A-F]{8}\.\\\\n$3\.$" \
    <<<"$(text_of "$(probe children "$(field "$box" hwnd)" | grep ' id=65535 ' |
      grep -v 'text=$')")"
  check "$2: no owner" eq "$(field "$box" owner)" 0
  check "$2: no strip" test -z "$(strip_line)"
  shot "fatal-$2"
  click_on "$(probe children "$(field "$box" hwnd)" | grep ' class=Button ' | grep ' text=OK')"
  wait_app 20
  check "$2: exit code 1" eq "$APP_RC" 1
  kill_app
}
fatal_case "$WORK/broken/Brantel.exe" EParserError \
  "Zeile 28: Eigenschaft Panel1\.TabOrdre existiert nicht"
fatal_case "$WORK/missing/Brantel.exe" EResNotFound "Ressource TfmMainBrantel nicht gefunden"

echo "--- 120 pixels per inch"
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
"$WINE" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
font=$(probe font "MS Sans Serif" -14)
t=$(printf '%s\n' "$font" | sed -n 's/.* zero=[0-9]*x\([0-9]*\) .*/\1/p')
check "the screen reports 120" eq "$(printf '%s\n' "$font" | sed -n 's/.* ppi=//p')" 120
start_app "$EXE"
strip=$(wait_window TfmMainBrantel '' 30)
strip_rect_is() { eq "$(field "$(strip_line)" rect)" "$1"; }
check_soon "the strip grows with the text height, at (444, 0)" 20 strip_rect_is \
  "444,0,$(((113 * t * 2 + 13) / 26)),$(((17 * t * 2 + 13) / 26))"
shot strip-120
kill_app
for key in 'HKCU\Control Panel\Desktop' \
  'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$WINE" reg add "$key" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
done

echo "screenshots in $WORK"
summary
