#!/bin/sh
# Runs a Windows program under Wine in the Wine prefix of its build folder
# (the nearest folder above the program that holds CMakeCache.txt), making
# the prefix on first use. A WINEPREFIX set by the caller wins.
#   tests/wine-env.sh [--32] PROGRAM.exe [ARG...]
# --32: the program is 32-bit; it runs only where a 32-bit Wine is installed.
set -eu

if [ "${1:-}" = --32 ]; then
  shift
  wine=/usr/lib/wine/wine
  if [ ! -x "$wine" ]; then
    echo "wine-env.sh: no 32-bit Wine on this machine, $1 cannot run here." >&2
    echo "  In this build run 'ctest -L static'; the same sources run from build/win64." >&2
    exit 1
  fi
else
  wine=/usr/lib/wine/wine64
fi

if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ "$dir" = / ]; then
    echo "wine-env.sh: no build folder above $1" >&2
    exit 2
  fi
  WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX
export WINEDEBUG=-all
# Code page 1252 for the messages, whatever the caller's locale; a caller
# that sets LC_ALL (ja_JP.SJIS for code page 932) keeps it.
export LC_ALL="${LC_ALL:-C.UTF-8}"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Tests run side by side: one of them makes the prefix, the others wait.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
  fi
  flock -u 9
  exec 9>&-
fi

exec "$wine" "$@"
