#!/bin/bash
# The crlf command as a script sees it: exit status, standard error, files.
# Usage: cli_test.sh CRLF-COMMAND...
set -u
CRLF=("$@")
[ -e "${CRLF[0]}" ] && CRLF[0]=$(realpath "${CRLF[0]}")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"


# Files in place; a failure names the file and the run goes on.
printf 'a\nb' > "$dir/one.txt"
printf 'c\rd\r\n' > "$dir/two.txt"
"${CRLF[@]}" "$dir/one.txt" "$dir/missing.txt" "$dir/two.txt" 2> "$dir/err"
check "status when one file fails" eq $? 1
check "message with a full stop" \
  eq "$(cat "$dir/err")" "Datei $dir/missing.txt kann nicht geöffnet werden."
check "first file" eq "$(hex "$dir/one.txt")" "610d0a620d0a"
check "file after the failure" eq "$(hex "$dir/two.txt")" "630d0a640d0a"
"${CRLF[@]}" "$dir/one.txt" "$dir/two.txt" 2> "$dir/err"
check "status when all succeed" eq $? 0
check "nothing on standard error" eq "$(cat "$dir/err")" ""
check "no temporary file left" eq "$(ls "$dir" | tr '\n' ' ' | sed 's/ $//')" "err one.txt two.txt"

# --check changes nothing and names what would change.
printf 'x\n' > "$dir/lf.txt"
printf 'x\r\n' > "$dir/crlf.txt"
out=$("${CRLF[@]}" --check "$dir/lf.txt" "$dir/crlf.txt")
check "--check status when a file would change" eq $? 1
check "--check names it" eq "$out" "$dir/lf.txt"
check "--check leaves the bytes" eq "$(hex "$dir/lf.txt")" "780a"
"${CRLF[@]}" --check "$dir/crlf.txt" > "$dir/out"
check "--check status when nothing would change" eq $? 0
check "--check prints nothing then" eq "$(cat "$dir/out")" ""
printf 'bin\0ary\n' > "$dir/nul.bin"
"${CRLF[@]}" --check "$dir/nul.bin" 2> "$dir/err" > /dev/null
check "--check reports a NUL byte" \
  eq "$? $(cat "$dir/err")" "1 Datei $dir/nul.bin enthält Nullbytes und ist keine Textdatei."

# UTF-16 with a byte-order mark: converted in its own encoding.
printf '\xff\xfea\x00\n\x00' > "$dir/le.txt"
"${CRLF[@]}" --check "$dir/le.txt" > "$dir/out"
check "--check names a UTF-16 file" eq "$? $(cat "$dir/out")" "1 $dir/le.txt"
"${CRLF[@]}" "$dir/le.txt"
check "UTF-16 LE in place" eq "$(hex "$dir/le.txt")" "fffe61000d000a00"
"${CRLF[@]}" --check "$dir/le.txt"
check "--check of a converted UTF-16 file" eq $? 0
printf '\xfe\xff\x00a\x00' > "$dir/odd.txt"
"${CRLF[@]}" "$dir/odd.txt" 2> "$dir/err"
check "odd UTF-16 refused" \
  eq "$? $(cat "$dir/err")" "1 Datei $dir/odd.txt ist eine UTF-16-Datei mit ungerader Anzahl von Bytes."
check "odd UTF-16 untouched" eq "$(hex "$dir/odd.txt")" "feff006100"
printf '\xfe\xff\x00a\x00\r' | "${CRLF[@]}" > "$dir/out"
check "UTF-16 BE filter" eq "$(hex "$dir/out")" "feff0061000d000a"

# A byte text that starts with FF FE or FE FF ("ÿþ", "þÿ" in code page
# 1252) but has no zero byte where UTF-16 has one is converted as bytes.
printf '\xff\xfeab\ncd\n' > "$dir/yth.txt"
"${CRLF[@]}" "$dir/yth.txt"
check "FF FE without NUL bytes: bytes" eq "$(hex "$dir/yth.txt")" "fffe61620d0a63640d0a"
printf '\xfe\xffab\ncd' > "$dir/thy.txt"
"${CRLF[@]}" "$dir/thy.txt"
check "FE FF without NUL bytes, odd length: bytes" \
  eq "$? $(hex "$dir/thy.txt")" "0 feff61620d0a63640d0a"
printf '\xff\xfeab\ncd' | "${CRLF[@]}" > "$dir/out"
check "FF FE without NUL bytes, filter" eq "$(hex "$dir/out")" "fffe61620d0a63640d0a"

# Standard output that cannot be written is a failure, said on standard
# error.
for args in --help --version "--check $dir/lf.txt"; do
  "${CRLF[@]}" $args > /dev/full 2> "$dir/err"
  check "$args > /dev/full" eq "$? $(cat "$dir/err")" "1 Stream-Write-Fehler."
done
printf 'x\n' | "${CRLF[@]}" > /dev/full 2> "$dir/err"
check "filter > /dev/full" eq "$? $(cat "$dir/err")" "1 Stream-Write-Fehler."

# Standard input to standard output, with and without "-".
printf 'p\nq\rr' | "${CRLF[@]}" > "$dir/out"
check "filter status" eq $? 0
check "filter bytes" eq "$(hex "$dir/out")" "700d0a710d0a720d0a"
printf '\r' | "${CRLF[@]}" - > "$dir/out"
check "filter with -, CR as the last byte" eq "$(hex "$dir/out")" "0d0a"
: | "${CRLF[@]}" > "$dir/out"
check "filter of nothing" eq "$(hex "$dir/out")" ""
head -c 5000000 /dev/urandom | tr -d '\000' | tee "$dir/rand" | "${CRLF[@]}" > "$dir/out"
"${CRLF[@]}" "$dir/rand"
check "filter and in place agree on 5 MB" eq same "$(cmp "$dir/out" "$dir/rand" && echo same)"

# Memory that cannot be had: the file stays, the message says so. Not under
# the sanitizers, which reserve more address space than any limit leaves.
# The limit is the least under which the program starts and says its
# version (its libraries need some), found in steps of 250 KiB: the
# conversion's buffers do not fit then.
if [ -z "${SKIP_MEMORY_LIMIT:-}" ]; then
  printf 'm\n' > "$dir/mem.txt"
  for limit in $(seq 4000 250 16000); do
    (ulimit -v "$limit"; "${CRLF[@]}" --version) > /dev/null 2>&1 && break
  done
  (ulimit -v "$limit"; "${CRLF[@]}" "$dir/mem.txt") 2> "$dir/err"
  check "out of memory" eq "$? $(cat "$dir/err")" "1 Zu wenig Arbeitsspeicher."
  check "out of memory leaves the file" eq "$(hex "$dir/mem.txt")" "6d0a"
fi

# Usage.
"${CRLF[@]}" --bogus > /dev/null 2>&1
check "unknown option" eq $? 2
"${CRLF[@]}" --check > /dev/null 2>&1
check "--check without a file" eq $? 2
"${CRLF[@]}" "$dir/one.txt" - > /dev/null 2>&1
check "- among files" eq $? 2
"${CRLF[@]}" --help | head -1 | grep -q '^Usage: crlf'
check "--help" eq $? 0
"${CRLF[@]}" --version | grep -q '^crlf (Brantel) [0-9]'
check "--version" eq $? 0
printf 'k\n' > "$dir/-dash"
(cd "$dir" && "${CRLF[@]}" -- -dash)
check "a file named after --" eq "$(hex "$dir/-dash")" "6b0d0a"

summary
