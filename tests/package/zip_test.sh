#!/bin/bash
# The Windows zip as a user gets it: made by cpack from this build, its
# files listed and read, unpacked into a scratch folder, and both programs
# run from there under Wine (the i686 build's under the 32-bit Wine):
# crlf.exe converts a real file, Brantel.exe shows its strip on a display
# of the test's own until its menu's "exit" ends it. Neither program
# leaves anything in the registry, in the user's profile or in its folder.
#   zip_test.sh CPACK BUILD_DIR WORK VERSION KIND SOURCE_DIR PROBE.EXE
# KIND: win32 (the i686 build) or win64.
set -u
cpack=$1 build=$2 WORK=$3 version=$4 kind=$5 src=$6 PROBE=$(realpath "$7")
here=$(cd "$(dirname "$0")" && pwd)
# The Wine prefix under WORK is kept for the next run.
rm -rf "$WORK/zip" "$WORK/files" "$WORK/unpacked"
mkdir -p "$WORK/zip" "$WORK/files"
WORK=$(realpath "$WORK")
. "$here/../win32/lib.sh"
trap 'kill_app; stop_wine; end_spawned' EXIT

if ! "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$WORK/zip" > "$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log"
  check "cpack -G ZIP makes the zip" false
  summary
  exit 1
fi
name=brantel-$version-$kind
zip=$WORK/zip/$name.zip
check "the zip is named $name.zip" test -f "$zip"
[ -f "$zip" ] || { summary; exit 1; }
expect "one folder of the two programs, the licence and the read-me" \
  "$name/Brantel.exe $name/LICENSE.txt $name/README.txt $name/crlf.exe" \
  "$(unzip -Z1 "$zip" | sort | tr '\n' ' ' | sed 's/ $//')"
unzip -q "$zip" -d "$WORK/unpacked"
dir=$WORK/unpacked/$name

# The texts as Notepad wants them: every line ended by CR LF.
crlf_lines() { [ -s "$1" ] && ! grep -q $'[^\r]$' "$1" && [ "$(tail -c 1 "$1" | hex)" = 0a ]; }
hex() { od -An -tx1 -v | tr -d ' \n'; }
check "LICENSE.txt is the project's licence, with CR LF" \
  cmp -s "$dir/LICENSE.txt" <(sed 's/$/\r/' "$src/LICENSE")
check "it is the MIT licence of the Brantel developers" \
  grep -q "^Copyright (c) [0-9]* The Brantel developers"$'\r'"$" "$dir/LICENSE.txt"
check "README.txt has CR LF lines" crlf_lines "$dir/README.txt"
readme=$(tr -d '\r' < "$dir/README.txt")
for says in "Brantel $version for Windows" "Brantel.exe: the strip" "crlf.exe: the same" \
  "Nothing is installed" "writes to the registry" "see LICENSE.txt"; do
  check "README.txt says \"$says\"" grep -qF "$says" <<< "$readme"
done
format="PE32 executable" machine="Intel 80386"
[ "$kind" = win64 ] && format="PE32+ executable" machine="x86-64"
check "Brantel.exe: $format for the GUI, $machine" \
  grep -q "^$format (GUI) $machine" <<< "$(file -b "$dir/Brantel.exe")"
check "crlf.exe: $format for the console, $machine" \
  grep -q "^$format (console) $machine" <<< "$(file -b "$dir/crlf.exe")"

start_display || exit 1
start_wine "$dir/crlf.exe" || exit 1
# What the programs could leave behind: the user's registry (HKCU) and the
# machine's software keys (HKLM\Software) as Wine stores them, without
# their time stamps and without the network cards that Wine lists anew at
# every start, and the files of the user's profile.
traces() {  # traces FILE: ends the wine server, which saves the registry
  stop_wine
  {
    sed -E '/^#time=/d; s/^(\[.*\]) [0-9]+$/\1/' "$WINEPREFIX"/{user,userdef}.reg
    awk '/^\[/ { keep = /^\[Software\\\\/ && !/NetworkCards/ } keep && !/^#time=/ {
      sub(/\] [0-9]+$/, "]"); print }' "$WINEPREFIX/system.reg"
    (cd "$WINEPREFIX/drive_c/users" && find . | sort)
  } > "$1"
}
untouched() { traces "$WORK/traces.after" && diff "$WORK/traces.before" "$WORK/traces.after" >&2; }
traces "$WORK/traces.before"
"$WINESERVER" -p

version_line=$("$WINE" "$dir/crlf.exe" --version 2> /dev/null | tr -d '\r')
expect "crlf.exe --version from the zip" "crlf (Brantel) $version" "$version_line"
printf 'one\ntwo\rthree\r\nfour' > "$WORK/files/mixed.txt"
(cd "$WORK/files" && "$WINE" "$dir/crlf.exe" mixed.txt 2> "$WORK/crlf.err")
expect "crlf.exe from the zip converts a file" "0 6f6e650d0a74776f0d0a74687265650d0a666f75720d0a" \
  "$? $(hex < "$WORK/files/mixed.txt")"

start_app "$dir/Brantel.exe"
strip=$(wait_window TfmMainBrantel '' 60)
check "Brantel.exe from the zip shows its strip" test -n "$strip"
check "at (444, 0), 113 x 17" eq "$(field "$strip" rect)" "444,0,113,17"
shot strip
xdotool mousemove 470 10 click 3
wait_window '#32768' '' 20 > /dev/null
xdotool key e
wait_app 30
check "its menu's exit ends it with exit code 0" eq "$APP_RC" 0

check "nothing was written to the registry or the profile" untouched
expect "nothing was left in the program's folder" "Brantel.exe LICENSE.txt README.txt crlf.exe" \
  "$(ls -A "$dir" | tr '\n' ' ' | sed 's/ $//')"
summary
