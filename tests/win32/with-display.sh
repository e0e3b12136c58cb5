#!/bin/bash
# Runs a Windows program under Wine on a virtual display of its own, in the
# Wine prefix under WORK; exits with the program's exit code.
#   with-display.sh WORK PROGRAM.exe [ARG...]
set -u
WORK=$(mkdir -p "$1" && realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
trap 'stop_wine; end_spawned' EXIT
start_display || exit 1
start_wine "$1" || exit 1
"$WINE" "$@"
