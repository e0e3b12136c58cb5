#!/bin/bash
# The crlf command as a script sees it: exit status, standard error, files.
# Usage: cli_test.sh CRLF-COMMAND...
set -u
CRLF=("$@")
[ -e "${CRLF[0]}" ] && CRLF[0]=$(realpath "${CRLF[0]}")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0 failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# Files in place; a failure names the file and the run goes on.
printf 'a\nb' > "$dir/one.txt"
printf 'c\rd\r\n' > "$dir/two.txt"
"${CRLF[@]}" "$dir/one.txt" "$dir/missing.txt" "$dir/two.txt" 2> "$dir/err"
check "status when one file fails" 1 $?
check "message with a full stop" "Datei $dir/missing.txt kann nicht geöffnet werden." "$(cat "$dir/err")"
check "first file" "610d0a620d0a" "$(hex "$dir/one.txt")"
check "file after the failure" "630d0a640d0a" "$(hex "$dir/two.txt")"
"${CRLF[@]}" "$dir/one.txt" "$dir/two.txt" 2> "$dir/err"
check "status when all succeed" 0 $?
check "nothing on standard error" "" "$(cat "$dir/err")"
check "no temporary file left" "err one.txt two.txt" "$(ls "$dir" | tr '\n' ' ' | sed 's/ $//')"

# --check changes nothing and names what would change.
printf 'x\n' > "$dir/lf.txt"
printf 'x\r\n' > "$dir/crlf.txt"
out=$("${CRLF[@]}" --check "$dir/lf.txt" "$dir/crlf.txt")
check "--check status when a file would change" 1 $?
check "--check names it" "$dir/lf.txt" "$out"
check "--check leaves the bytes" "780a" "$(hex "$dir/lf.txt")"
"${CRLF[@]}" --check "$dir/crlf.txt" > "$dir/out"
check "--check status when nothing would change" 0 $?
check "--check prints nothing then" "" "$(cat "$dir/out")"
printf 'bin\0ary\n' > "$dir/nul.bin"
"${CRLF[@]}" --check "$dir/nul.bin" 2> "$dir/err" > /dev/null
check "--check reports a NUL byte" "1 Datei $dir/nul.bin enthält Nullbytes und ist keine Textdatei." \
  "$? $(cat "$dir/err")"

# UTF-16 with a byte-order mark: converted in its own encoding.
printf '\xff\xfea\x00\n\x00' > "$dir/le.txt"
"${CRLF[@]}" --check "$dir/le.txt" > "$dir/out"
check "--check names a UTF-16 file" "1 $dir/le.txt" "$? $(cat "$dir/out")"
"${CRLF[@]}" "$dir/le.txt"
check "UTF-16 LE in place" "fffe61000d000a00" "$(hex "$dir/le.txt")"
"${CRLF[@]}" --check "$dir/le.txt"
check "--check of a converted UTF-16 file" 0 $?
printf '\xfe\xff\x00a\x00' > "$dir/odd.txt"
"${CRLF[@]}" "$dir/odd.txt" 2> "$dir/err"
check "odd UTF-16 refused" "1 Datei $dir/odd.txt ist eine UTF-16-Datei mit ungerader Anzahl von Bytes." \
  "$? $(cat "$dir/err")"
check "odd UTF-16 untouched" "feff006100" "$(hex "$dir/odd.txt")"
printf '\xfe\xff\x00a\x00\r' | "${CRLF[@]}" > "$dir/out"
check "UTF-16 BE filter" "feff0061000d000a" "$(hex "$dir/out")"

# A byte text that starts with FF FE or FE FF ("ÿþ", "þÿ" in code page
# 1252) but has no zero byte where UTF-16 has one is converted as bytes.
printf '\xff\xfeab\ncd\n' > "$dir/yth.txt"
"${CRLF[@]}" "$dir/yth.txt"
check "FF FE without NUL bytes: bytes" "fffe61620d0a63640d0a" "$(hex "$dir/yth.txt")"
printf '\xfe\xffab\ncd' > "$dir/thy.txt"
"${CRLF[@]}" "$dir/thy.txt"
check "FE FF without NUL bytes, odd length: bytes" "0 feff61620d0a63640d0a" "$? $(hex "$dir/thy.txt")"
printf '\xff\xfeab\ncd' | "${CRLF[@]}" > "$dir/out"
check "FF FE without NUL bytes, filter" "fffe61620d0a63640d0a" "$(hex "$dir/out")"

# Standard output that cannot be written is a failure, said on standard
# error.
for args in --help --version "--check $dir/lf.txt"; do
  "${CRLF[@]}" $args > /dev/full 2> "$dir/err"
  check "$args > /dev/full" "1 Stream-Write-Fehler." "$? $(cat "$dir/err")"
done
printf 'x\n' | "${CRLF[@]}" > /dev/full 2> "$dir/err"
check "filter > /dev/full" "1 Stream-Write-Fehler." "$? $(cat "$dir/err")"

# Standard input to standard output, with and without "-".
printf 'p\nq\rr' | "${CRLF[@]}" > "$dir/out"
check "filter status" 0 $?
check "filter bytes" "700d0a710d0a720d0a" "$(hex "$dir/out")"
printf '\r' | "${CRLF[@]}" - > "$dir/out"
check "filter with -, CR as the last byte" "0d0a" "$(hex "$dir/out")"
: | "${CRLF[@]}" > "$dir/out"
check "filter of nothing" "" "$(hex "$dir/out")"
head -c 5000000 /dev/urandom | tr -d '\000' | tee "$dir/rand" | "${CRLF[@]}" > "$dir/out"
"${CRLF[@]}" "$dir/rand"
check "filter and in place agree on 5 MB" "$(cmp "$dir/out" "$dir/rand" && echo same)" same

# Memory that cannot be had: the file stays, the message says so. Not under
# the sanitizers, which reserve more address space than any limit leaves.
if [ -z "${SKIP_MEMORY_LIMIT:-}" ]; then
  printf 'm\n' > "$dir/mem.txt"
  (ulimit -v 6000; "${CRLF[@]}" "$dir/mem.txt") 2> "$dir/err"
  check "out of memory" "1 Zu wenig Arbeitsspeicher." "$? $(cat "$dir/err")"
  check "out of memory leaves the file" "6d0a" "$(hex "$dir/mem.txt")"
fi

# Usage.
"${CRLF[@]}" --bogus > /dev/null 2>&1
check "unknown option" 2 $?
"${CRLF[@]}" --check > /dev/null 2>&1
check "--check without a file" 2 $?
"${CRLF[@]}" "$dir/one.txt" - > /dev/null 2>&1
check "- among files" 2 $?
"${CRLF[@]}" --help | head -1 | grep -q '^Usage: crlf'
check "--help" 0 $?
"${CRLF[@]}" --version | grep -q '^crlf (Brantel) [0-9]'
check "--version" 0 $?
printf 'k\n' > "$dir/-dash"
(cd "$dir" && "${CRLF[@]}" -- -dash)
check "a file named after --" "6b0d0a" "$(hex "$dir/-dash")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
