#!/bin/bash
# A file past 4 GiB converts whole: every break becomes CR LF, no byte is
# lost at the 2 GiB and 4 GiB marks. Usage: large_test.sh CRLF-COMMAND...
set -u
CRLF=("$@")
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/brantel-large.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((11 * 1024 * 1024)) ]; then
  echo "large_test: less than 11 GiB free in $dir, the 4 GiB file is not tested"
  echo "0 passed, 0 failed, 1 skipped"
  exit 0
fi
f=$dir/big.txt
# 4 GiB + 33 bytes of 11-byte LF lines, the last one without a break.
yes 0123456789 | head -c $(( (1 << 32) + 33 )) > "$f"
lines=$(( ((1 << 32) + 33) / 11 ))
before=$(stat -c %s "$f")
"${CRLF[@]}" "$f" || { echo "1 passed, 1 failed: crlf failed"; exit 1; }
after=$(stat -c %s "$f")
expected=$(( before + lines + 2 ))  # one CR per LF, CR LF behind the open last line
failed=0
[ "$after" -eq "$expected" ] || { echo "FAIL size $after, expected $expected"; failed=$((failed + 1)); }
"${CRLF[@]}" --check "$f" > /dev/null || { echo "FAIL a converted byte is wrong"; failed=$((failed + 1)); }
tail=$(tail -c 8 "$f" | od -An -c | tr -s ' ')
[ "$tail" == " \r \n 0 1 2 3 \r \n" ] || { echo "FAIL tail: $tail"; failed=$((failed + 1)); }

# Interrupted half-way: the file is as it was, or converted whole; no
# temporary file is left either way.
rm -f "$f"
g=$dir/interrupted.txt
yes 0123456789 | head -c 800000000 > "$g"
cp "$g" "$dir/copy"
"${CRLF[@]}" "$g" &
pid=$!
sleep 0.5
kill -INT "$pid"
wait "$pid"
left=$(ls -A "$dir" | tr '\n' ' ')
[ "$left" == "copy interrupted.txt " ] || { echo "FAIL left behind: $left"; failed=$((failed + 1)); }
if ! cmp -s "$g" "$dir/copy"; then
  "${CRLF[@]}" --check "$g" > /dev/null || { echo "FAIL a half-converted file"; failed=$((failed + 1)); }
fi
echo "$((4 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
