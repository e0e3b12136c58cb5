#!/bin/sh
# Runs a Windows program under Wine in the Wine prefix of its build folder
# (the nearest folder above the program that holds CMakeCache.txt), making
# the prefix on first use. The program's own header decides which Wine: a
# 32-bit program (PE32, the i686 build) runs under the 32-bit Wine in a
# 32-bit prefix, a 64-bit one under wine64. A WINEPREFIX set by the caller
# wins.
#   tests/wine-env.sh PROGRAM.exe [ARG...]
#   tests/wine-env.sh --loader PROGRAM.exe   prints the Wine loader and
#                                            the prefix's WINEARCH for it
# Either fails with a message for a 32-bit program where 32-bit programs
# cannot run.
set -eu

loader_only=0
if [ "${1:-}" = --loader ]; then
  loader_only=1
  shift
fi

# The machine field of the PE header, found through the offset at 0x3C.
pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
machine=$(od -An -tx2 -j$((${pe:-0} + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
case $machine in
  014c) wine=/usr/lib/wine/wine arch=win32 ;;
  8664) wine=/usr/lib/wine/wine64 arch=win64 ;;
  *)
    echo "wine-env.sh: $1 is no Windows program of x86 or x86_64" >&2
    exit 2
    ;;
esac
if [ $arch = win32 ] && ! "$wine" --version >/dev/null 2>&1; then
  echo "wine-env.sh: $1 is a 32-bit program, and 32-bit programs do not run here:" >&2
  if [ ! -x "$wine" ]; then
    echo "  no 32-bit Wine ($wine; bash scripts/setup.sh windows installs it)." >&2
  else
    echo "  this kernel runs no 32-bit code (some virtual machines do not offer it)." >&2
  fi
  exit 1
fi
if [ $loader_only = 1 ]; then
  echo "$wine $arch"
  exit 0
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
export WINEPREFIX WINEARCH=$arch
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
