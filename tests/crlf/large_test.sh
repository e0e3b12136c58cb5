#!/bin/bash
# A file past 4 GiB converts whole: every break becomes CR LF, no byte is
# lost at the 2 GiB and 4 GiB marks. Usage: large_test.sh CRLF-COMMAND...
set -u
CRLF=("$@")
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/brantel-large.XXXXXX")
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((11 * 1024 * 1024)) ]; then
  echo "large_test: less than 11 GiB free in $dir, the 4 GiB file is not tested"
  exit 0
fi
f=$dir/big.txt
# 4 GiB + 33 bytes of 11-byte LF lines, the last one without a break.
yes 0123456789 | head -c $(( (1 << 32) + 33 )) > "$f"
lines=$(( ((1 << 32) + 33) / 11 ))
before=$(stat -c %s "$f")
all_crlf() { "${CRLF[@]}" --check "$1" > /dev/null; }
check "crlf converts the file" "${CRLF[@]}" "$f" || { summary; exit 1; }
# One CR per LF, CR LF behind the open last line.
check "size" eq "$(stat -c %s "$f")" $(( before + lines + 2 ))
check "every byte converted" all_crlf "$f"
check "tail" eq "$(tail -c 8 "$f" | od -An -c | tr -s ' ')" " \r \n 0 1 2 3 \r \n"

# Interrupted half-way, once its temporary file is there: the file is as
# it was, or converted whole; no temporary file is left either way.
rm -f "$f"
g=$dir/interrupted.txt
yes 0123456789 | head -c 800000000 > "$g"
cp "$g" "$dir/copy"
"${CRLF[@]}" "$g" &
pid=$!
converting() { [ "$(ls -A "$dir" | wc -l)" -gt 2 ]; }
wait_for 60 converting
kill -INT "$pid"
wait "$pid"
check "nothing left behind" eq "$(ls -A "$dir" | tr '\n' ' ')" "copy interrupted.txt "
if ! cmp -s "$g" "$dir/copy"; then
  check "no half-converted file" all_crlf "$g"
fi
summary
