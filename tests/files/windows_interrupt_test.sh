#!/bin/sh
# Ctrl+C in the middle of a conversion leaves the file as it was and no
# temporary file. Runs tools/interrupt under Wine on a terminal (script),
# which gives it a console to press Ctrl+C on.
#   windows_interrupt_test.sh WINE-ENV INTERRUPT.EXE
set -u
wine_env=$1 program=$2
command -v script >/dev/null || { echo "no 'script' command: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'old\n' >"$dir/file.txt"
windows_name="Z:$(echo "$dir/file.txt" | tr / '\\')"
script -qec "'$wine_env' '$program' '$windows_name'" /dev/null </dev/null >"$dir.log" 2>&1
status=$?
rm -f "$dir.log"
failed=0
case $status in
  2) echo "FAIL: no console to press Ctrl+C on"; failed=1 ;;
  3) echo "FAIL: Ctrl+C did not end the process"; failed=1 ;;
esac
[ "$(cat "$dir/file.txt")" = old ] || { echo "FAIL: the file changed"; failed=1; }
left=$(ls -A "$dir" | tr '\n' ' ')
[ "$left" = "file.txt " ] || { echo "FAIL: the folder holds: $left"; failed=1; }
[ $failed -eq 0 ] && echo "Ctrl+C ended the process (status $status) and left the file as it was"
exit $failed
