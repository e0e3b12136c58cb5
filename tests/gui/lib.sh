# Helpers for driving Brantel.exe under Wine on a virtual display of its
# own: the display, the Wine prefix, starting and ending the program, the
# probe, mouse and keys, screenshots. Sourced by the scripts beside it.
#   WORK   a folder for the prefix, the files and the screenshots
#   PROBE  probe.exe (see probe.cpp)

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
XVFB_PID=
APP_PID=
APP_RC=

# Starts Xvfb on a display number of its own choosing (-displayfd), 1280 x
# 1024 with 24-bit colour, and sets DISPLAY.
start_display() {
  local fifo=$WORK/displayfd
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local n
  read -r n <"$fifo"
  rm -f "$fifo"
  export DISPLAY=:$n
}

# Both stops are safe to call at any time, also twice, also under set -e.
stop_display() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  XVFB_PID=
}

# A Wine prefix under WORK, made once; Wine's own fonts (Debian's
# fonts-wine) linked into it, so that "MS Sans Serif" is the bitmap font it
# names; a wine server that stays up between the program's runs. There is
# no window manager: Wine is told to manage its windows itself, or it waits
# seconds for one at every window that goes.
start_wine() {
  export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=C.UTF-8
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot -i >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    "$WINESERVER" -w
  fi
  if [ -d /usr/share/wine/fonts ]; then
    ln -sf /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  fi
  "$WINESERVER" -p
}

stop_wine() {
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
  return 0
}

probe() { "$WINE" "$PROBE" "$@" 2>/dev/null | tr -d '\r'; }

# The Windows name of a Linux path on drive Z:.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# Starts the program; APP_PID is Wine's process for it.
start_app() {  # start_app EXE
  "$WINE" "$1" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
}

# Waits for the program's end and sets APP_RC to its exit code, or to
# "timeout" when it did not end within the seconds given. Not in a
# subshell: only this shell can wait for its child.
wait_app() {  # wait_app SECONDS
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      wait "$APP_PID"
      APP_RC=$?
      return
    fi
    sleep 0.1
  done
  APP_RC=timeout
}

# Ends a program that is still running, by its own process id.
kill_app() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
  fi
  return 0
}

# The probe's line for the first visible top-level window of CLASS whose
# text is TEXT (any text when empty), waiting up to SECONDS.
wait_window() {  # wait_window CLASS TEXT SECONDS
  local end=$((SECONDS + $3)) line
  while :; do
    line=$(probe windows | grep " class=$1 " | grep ' visible=1 ' |
      { if [ -n "$2" ]; then grep -F " text=$2"; else cat; fi; } | head -n 1)
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
}

# True when no visible window of CLASS with TEXT shows up within SECONDS.
no_window() {  # no_window CLASS TEXT SECONDS
  ! wait_window "$@" >/dev/null
}

# A field of a probe line: field LINE NAME.
field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }
# The text field, which may hold spaces: everything after " text=".
text_of() { printf '%s\n' "$1" | sed -n 's/.* text=//p'; }

# Clicks the middle of a window given by its probe line.
click_on() {  # click_on LINE
  local x y w h
  IFS=, read -r x y w h <<<"$(field "$1" rect)"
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

# Checks: each prints a line; a failure is counted and the run goes on.
FAILURES=0
CHECKS=0
check() {  # check DESCRIPTION COMMAND...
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
eq() {  # eq ACTUAL EXPECTED
  [ "$1" = "$2" ] && return 0
  echo "     got:      $1" >&2
  echo "     expected: $2" >&2
  return 1
}
