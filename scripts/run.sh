#!/bin/bash
# Sets up and starts Brantel on this Linux machine: the native strip (Qt on
# X11). With --windows, the Windows program Brantel.exe under Wine instead.
# Without a display either one shows a conversion of a sample file through
# the strip on a virtual display of its own, with real clicks and keys.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each installs only what it needs: see scripts/setup.sh.
if [ "${1:-}" = --windows ]; then
  shift
  bash scripts/setup.sh windows
  exec bash scripts/run-windows.sh "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  bash scripts/setup.sh native
else
  bash scripts/setup.sh native demo
fi
exec bash scripts/run-linux.sh "$@"
