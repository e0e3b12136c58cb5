#!/bin/bash
# crlf --info on real files: its columns for each kind of file, the same
# numbers as dos2unix -i where both count, the header on a terminal only,
# -r, a failure, and one read of each file that changes nothing.
# Usage: info_test.sh CRLF
set -u
CRLF=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
cd "$dir" || exit 1

# name, bytes (printf), the line's columns before the name.
rows=(
  empty.txt '' '       0       0       0  -         text    -   '
  dos.txt 'a\r\nb\r\n' '       2       0       0  -         text    crlf'
  unix.txt 'a\nb\n' '       0       2       0  -         text    lf  '
  mac.txt 'a\rb\r' '       0       0       2  -         text    cr  '
  mixed.txt 'a\r\nb\nc\rd\n\re' '       1       2       2  -         text    none'
  lfcr.txt 'a\n\r' '       0       1       1  -         text    cr  '
  crcrlf.txt 'a\r\r\n' '       1       0       1  -         text    crlf'
  bom8.txt '\xef\xbb\xbfa\r\n' '       1       0       0  UTF-8     text    crlf'
  le.txt '\xff\xfea\0\r\0\n\0b\0\n\0' '       1       1       0  UTF-16LE  text    lf  '
  be.txt '\xfe\xff\0a\0\r\0\r\0\n' '       1       0       1  UTF-16BE  text    crlf'
  markonly.txt '\xff\xfe' '       0       0       0  UTF-16LE  text    -   '
  odd.txt '\xfe\xff\0a\0' '       0       0       0  UTF-16BE  binary  none'
  cp1252.txt '\xff\xfeab\n' '       0       1       0  -         text    lf  '
  nul.bin 'x\0\ny\r\n' '       1       1       0  -         binary  crlf'
)
expected=
names=()
for ((i = 0; i < ${#rows[@]}; i += 3)); do
  printf "${rows[i + 1]}" > "${rows[i]}"
  names+=("${rows[i]}")
  expected+="${rows[i + 2]}  ${rows[i]}"$'\n'
done
# A long file, for the scans: 3 MiB of 40-byte LF lines with a CR LF and a
# lone CR at block edges.
head -c 3145728 /dev/zero | tr '\0' 'x' | fold -w 39 > long.txt
printf 'end\r\n' >> long.txt
printf '\r' | dd of=long.txt bs=1 seek=262143 conv=notrunc status=none
names+=(long.txt)
lines=$(wc -l < long.txt)
expected+="       1$(printf '%8d' $((lines - 1)))       1  -         text    crlf  long.txt"$'\n'

files() { ls -l --time-style=+%s.%N "${names[@]}" && md5sum "${names[@]}"; }
before=$(files)
"$CRLF" --info "${names[@]}" > out 2> err
expect "status" 0 $?
expect "one line for each file" "${expected%$'\n'}" "$(cat out)"
expect "nothing on standard error" "" "$(cat err)"
expect "nothing changes" "$before" "$(files)"

# The numbers dos2unix -i gives (DOS, Unix, Mac) for the files that it
# reads the same way: byte texts and UTF-16 with a byte-order mark.
if command -v dos2unix > /dev/null; then
  for f in dos.txt unix.txt mac.txt mixed.txt lfcr.txt crcrlf.txt le.txt be.txt long.txt nul.bin; do
    theirs=$(dos2unix -idum "$f" | awk '{print $1, $2, $3}')
    ours=$("$CRLF" --info "$f" | awk '{print $1, $2, $3}')
    expect "as dos2unix -i counts $f" "$theirs" "$ours"
  done
fi

# The header, on a terminal only.
script -qec "'$CRLF' --info unix.txt" /dev/null < /dev/null | tr -d '\r' > term
expect "a header on a terminal" "    CRLF      LF      CR  BOM       TEXT    LAST  FILE
       0       2       0  -         text    lf    unix.txt" "$(cat term)"

# -r walks as a conversion does: binary files are shown, links are not.
mkdir -p tree/sub tree/.git
cp dos.txt nul.bin tree/
cp unix.txt tree/sub/
ln -s ../dos.txt tree/link.txt
"$CRLF" --info -r tree > out 2> err
expect "-r" "       2       0       0  -         text    crlf  tree/dos.txt
       1       1       0  -         binary  crlf  tree/nul.bin
       0       2       0  -         text    lf    tree/sub/unix.txt" "$(cat out)"
"$CRLF" --info -rv tree > /dev/null 2> err
expect "-r -v: the walk's skips" "skipped tree/.git (version control)
skipped tree/link.txt (symbolic link)" "$(cat err)"

# A file that cannot be read fails; the others are shown.
"$CRLF" --info missing.txt unix.txt > out 2> err
expect "a failure" "1 Datei missing.txt kann nicht geöffnet werden. |       0       2       0  -         text    lf    unix.txt" \
  "$? $(cat err) |$(cat out)"
"$CRLF" --info unix.txt > /dev/full 2> err
expect "standard output full" "1 Stream-Write-Fehler." "$? $(cat err)"

# One read of each byte: what the process read from the file, between its
# opening and its closing, is its size. The name is opened without reading
# (O_PATH), and the file then through that descriptor.
if command -v strace > /dev/null; then
  strace -qq -e trace=openat,read,pread64,close -o trace "$CRLF" --info long.txt > /dev/null
  read_bytes=$(awk '
    /openat\(.*"long.txt".*O_PATH/ { path = $NF; next }
    path != "" && $0 ~ "^openat\\(.*\"/proc/self/fd/" path "\"" { fd = $NF; next }
    /openat\(.*"long.txt"/ { fd = $NF; next }
    fd != "" && $0 ~ "^close\\(" fd "\\)" { fd = "" }
    fd != "" && $0 ~ "^(read|pread64)\\(" fd "," { s += $NF }
    END { print s }' trace)
  expect "one read of each byte" "$(stat -c %s long.txt)" "$read_bytes"
fi

# The kernel's own file systems are never read: a file there named on the
# command line fails, before any read of it; a walk skips such a folder,
# or such a file mounted into the tree (where this machine lets us mount).
for f in /proc/version /proc/kmsg /proc/self/status /sys/kernel/uevent_seqnum \
  /sys/fs/cgroup/cgroup.controllers /sys/fs/cgroup/memory/memory.usage_in_bytes; do
  [ -e "$f" ] || continue
  for how in --info --check -v; do
    strace -qq -f -o "$dir/trace" -e trace=read,pread64,readv -P "$f" "$CRLF" $how "$f" \
      > /dev/null 2> "$dir/err"
    expect "$f, $how: status" 1 $?
    expect "$f, $how: not read" "" "$(cat "$dir/trace")"
    check "$f, $how: said" grep -qF "$f" "$dir/err"
  done
done
"$CRLF" -rv --check /proc > /dev/null 2> "$dir/err"
expect "-r /proc: status" 1 $?
expect "-r /proc: one failure" 1 "$(wc -l < "$dir/err")"
mkdir -p "$dir/k/proc" && printf 'a\n' > "$dir/k/t.txt" && touch "$dir/k/version"
if mount --bind /proc "$dir/k/proc" 2> /dev/null; then
  mount --bind /proc/version "$dir/k/version"
  (cd "$dir/k" && "$CRLF" -rv .) 2> "$dir/err"
  status=$?
  umount "$dir/k/version" "$dir/k/proc"
  expect "-r over kernel mounts: status" 0 $status
  expect "-r over kernel mounts: said" "skipped ./proc (a file system of the kernel's)
converted ./t.txt
skipped ./version (a file system of the kernel's)" "$(cat "$dir/err")"
else
  echo "NOT RUN: the walk over the kernel's file systems mounted into a tree (no mount here)"
fi

summary
