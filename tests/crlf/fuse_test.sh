#!/bin/bash
# crlf on a FUSE file system that has no RENAME_EXCHANGE and no
# RENAME_NOREPLACE (bindfs): a file of one name, one of two hard links
# (copied in place, its journal put in place by a hard link), a copy in
# place killed and completed, a new and an existing output file. Skipped
# (77) where no FUSE file system can be mounted.
# Usage: fuse_test.sh CRLF SIGNAL-AT
set -u
CRLF=$(realpath "$1")
AT=$(realpath "$2")
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "mounting bindfs needs root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v bindfs > /dev/null || skip "bindfs is not installed (scripts/setup.sh test)"
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/brantel-fuse.XXXXXX")
mnt=$dir/mnt
mkdir -p "$dir/src" "$mnt"
bindfs "$dir/src" "$mnt" 2> "$dir/mount-error" || skip "bindfs cannot mount: $(cat "$dir/mount-error")"
trap 'fusermount -u "$mnt" 2> /dev/null || umount -l "$mnt"; rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
names() { ls -A "$1" | tr '\n' ' ' | sed 's/ $//'; }
# What a name of the mount holds on the disk below it: through the mount,
# another name of a file may show its old size for a second (the kernel
# keeps FUSE attributes for a while).
below() { echo "$dir/src/${1#"$mnt/"}"; }
last() { tail -n 1 "$1"; }

# The mount is what the test is about: no exchange, no rename that keeps
# a name.
python3 - "$mnt" > "$dir/flags" << 'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
d = sys.argv[1]
for n in ("a", "b"):
    open(os.path.join(d, n), "w").close()
out = []
for flag in (1, 2):  # RENAME_NOREPLACE to a new name, RENAME_EXCHANGE of two
    to = os.path.join(d, "c" if flag == 1 else "b").encode()
    r = libc.renameat2(-100, os.path.join(d, "a").encode(), -100, to, flag)
    out.append("refused" if r != 0 and ctypes.get_errno() == 22 else "works")
os.remove(os.path.join(d, "a")); os.remove(os.path.join(d, "b"))
print(" ".join(out))
PY
check "the mount refuses both kinds of rename" eq "$(cat "$dir/flags")" "refused refused"

printf 'one\ntwo\rthree\n' > "$dir/old"
printf 'one\r\ntwo\r\nthree\r\n' > "$dir/new"
yes 'a line of text' | head -c $((64 << 20)) > "$dir/big-old"
"$CRLF" < "$dir/big-old" > "$dir/big-new"

# name | how it is made | the command's arguments | the names it leaves
while IFS='|' read -r what make args leaves; do
  rm -rf "${mnt:?}/c" && mkdir "$mnt/c"
  (cd "$mnt/c" && eval "$make")
  (cd "$mnt/c" && eval "\"$CRLF\" $args") 2> "$dir/err"
  check "$what: converted" eq "$? $(cat "$dir/err")" "0 "
  for f in $leaves; do
    [ "$f" == in.txt ] && [ "$args" != in.txt ] && continue  # the source of -o stays
    check "$what: $f is new" cmp -s "$(below "$mnt/c/$f")" "$dir/new"
  done
  check "$what: nothing else left" eq "$(names "$mnt/c")" "$leaves"
done << 'CASES'
one name|cp "$dir/old" f.txt|f.txt|f.txt
two hard links|cp "$dir/old" f.txt; ln f.txt g.txt|f.txt|f.txt g.txt
a new output file|cp "$dir/old" in.txt|-o out.txt in.txt|in.txt out.txt
an existing output file|cp "$dir/old" in.txt; echo x > out.txt|-o out.txt in.txt|in.txt out.txt
CASES

# A kill during the copy in place leaves a journal of one name, which the
# next run puts in place.
rm -rf "${mnt:?}/k" && mkdir "$mnt/k"
cp "$dir/big-old" "$mnt/k/f.txt" && ln "$mnt/k/f.txt" "$mnt/k/g.txt"
"$AT" "$mnt/k/f.txt" grown KILL "$CRLF" "$mnt/k/f.txt" > "$dir/out"
check "killed during the copy" eq "$(last "$dir/out")" "signal 9"
check "a journal of one name is left" eq "$(names "$mnt/k") $(stat -c %h "$(below "$mnt/k/f.txt.brantel-journal")")" \
  "f.txt f.txt.brantel-journal g.txt 1"
"$CRLF" "$mnt/k/f.txt" 2> "$dir/err"
check "the next run completes it" \
  eq "$? $(cat "$dir/err")" "0 Die unterbrochene Umwandlung der Datei $mnt/k/f.txt wurde abgeschlossen."
check "completed: the other name is new" cmp -s "$(below "$mnt/k/g.txt")" "$dir/big-new"
check "completed: nothing else left" eq "$(names "$mnt/k")" "f.txt g.txt"

summary
