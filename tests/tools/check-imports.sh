#!/bin/sh
# Checks that each Windows program is a PE file of the expected kind that
# imports Windows' own DLLs only (no run-time DLL of the compiler).
#   check-imports.sh OBJDUMP FORMAT SUBSYSTEM PROGRAM [SUBSYSTEM PROGRAM]...
# FORMAT: pei-i386 or pei-x86-64; SUBSYSTEM: console or gui.
set -u
objdump=$1 format=$2
shift 2
allowed=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll"
allowed="$allowed ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll"
allowed="$allowed version.dll winmm.dll "
status=0
while [ $# -ge 2 ]; do
  want=$1 program=$2
  shift 2
  if ! headers=$("$objdump" -p "$program" 2>&1); then
    echo "$program: not readable: $headers"
    status=1
    continue
  fi
  case "$headers" in
    *"file format $format"*) ;;
    *) echo "$program: not $format"; status=1 ;;
  esac
  case $want in
    console) code=3 ;;
    gui) code=2 ;;
  esac
  if ! echo "$headers" | grep -Eq "^Subsystem[[:space:]]+0*$code[[:space:]]"; then
    echo "$program: subsystem is not $want: $(echo "$headers" | grep '^Subsystem')"
    status=1
  fi
  dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
  [ -n "$dlls" ] || { echo "$program: imports nothing?"; status=1; }
  for dll in $dlls; do
    case "$allowed" in
      *" $dll "*) ;;
      *) echo "$program: imports $dll, which is not a Windows system DLL"; status=1 ;;
    esac
  done
  [ $status -ne 0 ] || echo "$program: $format, $want, imports $(echo $dlls)"
done
exit $status
