# Helpers for driving Brantel.exe under Wine, on top of the end-to-end
# library (checks, waiting, the display): the Wine prefix, starting and
# ending the program, the probe, mouse and keys, screenshots. Sourced by
# the scripts beside it and by scripts/run-windows.sh.
#   WORK   a folder for the prefix, the files and the screenshots
#   PROBE  probe.exe (see probe.cpp)
. "$(dirname "${BASH_SOURCE[0]}")/../support/e2e-lib.sh"

WINE=
WINESERVER=/usr/lib/wine/wineserver
APP_PID=
APP_RC=

# A Wine prefix under WORK for the kind of EXE (32-bit programs run under
# the 32-bit Wine in a 32-bit prefix), made once; Wine's own fonts
# (Debian's fonts-wine) linked into it, so that "MS Sans Serif" is the
# bitmap font it names; a wine server that stays up between the program's
# runs (one already up stays). There is no window manager: Wine is told to
# manage its windows itself, or it waits seconds for one at every window
# that goes. Fails only where no Wine runs EXE.
start_wine() {  # start_wine EXE
  local loader
  loader=$("$(dirname "${BASH_SOURCE[0]}")/../wine-env.sh" --loader "$1") || return 1
  WINE=${loader% *}
  export WINEARCH=${loader#* }
  export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=C.UTF-8
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot -i > /dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
    "$WINESERVER" -w
  fi
  if [ -d /usr/share/wine/fonts ]; then
    ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2> /dev/null
  fi
  "$WINESERVER" -p 2> /dev/null
  return 0
}

# Safe to call at any time, also twice, also under set -e.
stop_wine() {
  "$WINESERVER" -k 2> /dev/null
  "$WINESERVER" -w 2> /dev/null
  return 0
}

probe() { "$WINE" "$PROBE" "$@" 2> /dev/null | tr -d '\r'; }

# The Windows name of a Linux path on drive Z:.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# Starts the program; APP_PID is Wine's process for it.
start_app() {  # start_app EXE
  spawn "$WINE" "$1" >> "$WORK/app.log" 2>&1
  APP_PID=$SPAWNED
}

app_ended() { ! kill -0 "$APP_PID" 2> /dev/null; }

# Waits for the program's end and sets APP_RC to its exit code, or to
# "timeout" when it did not end within the seconds given. Not in a
# subshell: only this shell can wait for its child.
wait_app() {  # wait_app SECONDS
  if wait_for "$1" app_ended; then
    wait "$APP_PID"
    APP_RC=$?
  else
    APP_RC=timeout
  fi
}

# Ends a program that is still running, by its own process id.
kill_app() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2> /dev/null; then
    kill "$APP_PID" 2> /dev/null
    wait "$APP_PID" 2> /dev/null
  fi
  return 0
}

# The probe's line for the first visible top-level window of CLASS whose
# text is TEXT (any text when empty), in WINDOW_LINE.
find_window() {  # find_window CLASS TEXT
  WINDOW_LINE=$(probe windows | grep " class=$1 " | grep ' visible=1 ' |
    { if [ -n "$2" ]; then grep -F " text=$2"; else cat; fi; } | head -n 1)
  [ -n "$WINDOW_LINE" ]
}

# Prints that line once the window shows, waiting up to SECONDS.
wait_window() {  # wait_window CLASS TEXT SECONDS
  wait_for "$3" find_window "$1" "$2" && echo "$WINDOW_LINE"
}

# True when no visible window of CLASS with TEXT is there now.
no_window() { ! find_window "$@"; }

# A field of a probe line: field LINE NAME.
field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
# The text field, which may hold spaces: everything after " text=".
text_of() { printf '%s\n' "$1" | sed -n 's/.* text=//p'; }

# Clicks the middle of a window given by its probe line.
click_on() {  # click_on LINE
  local x y w h
  IFS=, read -r x y w h <<< "$(field "$1" rect)"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

shot() {  # shot NAME: a screenshot of the whole display as WORK/NAME.png
  import -window root "$WORK/$1.png"
}

# The colour of one pixel of a screenshot as "r,g,b".
pixel() {  # pixel NAME X Y
  convert "$WORK/$1.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/.*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
