#!/bin/bash
# crlf's options on real files and folders: each row of the table runs the
# program in a fresh tree and checks its status, its standard error and
# standard output, and what became of the files.
# Usage: options_test.sh CRLF
set -u
CRLF=$(realpath "$1")
base=$(mktemp -d)
trap 'umount "$base/full" 2>/dev/null; rm -rf "$base"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"

# The tree of every row: LF, CR LF (dated 2020) and binary files, a .git
# folder, a link to a folder outside and to a file, deeper folders.
tree() {
  rm -rf "$base/t" && mkdir -p "$base/t/top/.git" "$base/t/top/sub/deep" "$base/t/top/build" \
    "$base/t/outside"
  cd "$base/t" || exit 1
  printf 'a\n' > top/a.txt
  printf 'b\r\n' > top/b.txt
  touch -d 2020-01-01 top/b.txt
  printf 'x\0y\n' > top/bin.dat
  printf 'g\n' > top/.git/config
  printf 'c\n' > top/sub/c.txt
  printf 'd\n' > top/sub/deep/d.ini
  printf 'e\n' > top/build/e.txt
  printf 'o\n' > outside/o.txt
  ln -s ../outside top/linkdir
  ln -s ../outside/o.txt top/link.txt
}

# Every file of the tree with its bytes, one line each.
state() { find top outside -type f | sort | while read -r f; do echo "$f $(hex "$f")"; done; }

# row NAME STATUS STDERR STDOUT ARGS...: runs crlf ARGS in a fresh tree.
row() {
  local name=$1 status=$2 err=$3 out=$4
  shift 4
  tree
  "$CRLF" "$@" > "$base/out" 2> "$base/err"
  expect "$name: status" "$status" $?
  expect "$name: standard error" "$err" "$(cat "$base/err")"
  expect "$name: standard output" "$out" "$(cat "$base/out")"
}

# What the tree holds untouched, and converted.
o_txt='outside/o.txt 6f0a'
untouched="$o_txt
top/.git/config 670a
top/a.txt 610a
top/b.txt 620d0a
top/bin.dat 7800790a
top/build/e.txt 650a
top/sub/c.txt 630a
top/sub/deep/d.ini 640a"

walk_v="skipped top/.git (version control)
converted top/a.txt
unchanged top/b.txt
skipped top/bin.dat (no text: it holds NUL bytes)
converted top/build/e.txt
skipped top/link.txt (symbolic link)
skipped top/linkdir (symbolic link)
converted top/sub/c.txt
converted top/sub/deep/d.ini"
row "-r -v" 0 "$walk_v" "" -r -v top
expect "-r converts the text files only" "$o_txt
top/.git/config 670a
top/a.txt 610d0a
top/b.txt 620d0a
top/bin.dat 7800790a
top/build/e.txt 650d0a
top/sub/c.txt 630d0a
top/sub/deep/d.ini 640d0a" "$(state)"
expect "-r leaves an unchanged file's date" "2020-01-01" "$(date -r top/b.txt +%F)"

row "-r quiet" 0 "" "" --recursive top
row "-r without -v after -v" 0 "" "" -rvq top
row "--include --exclude" 0 "skipped top/.git (version control)
converted top/a.txt
unchanged top/b.txt
skipped top/bin.dat (not included)
skipped top/build (excluded)
skipped top/link.txt (symbolic link)
skipped top/linkdir (symbolic link)
converted top/sub/c.txt
skipped top/sub/deep/d.ini (not included)" "" -rv --include '*.txt' --exclude=build top
row "a path pattern" 0 "" "" -r --include 'sub/*' top
expect "a path pattern matches one level" "610a 630d0a 640a" \
  "$(hex top/a.txt) $(hex top/sub/c.txt) $(hex top/sub/deep/d.ini)"
row "a folder without -r" 1 "Datei top kann nicht geöffnet werden." "" top
row "a folder without -r, -v" 1 "Datei top kann nicht geöffnet werden. (Is a directory)" "" -v top
row "-r with a file" 0 "converted top/a.txt" "" -rv top/a.txt
row "-r with a missing folder" 1 \
  "Datei top/none kann nicht geöffnet werden. (No such file or directory)" "" -rv top/none
row "--check -r" 1 "" "top/a.txt
top/build/e.txt
top/sub/c.txt
top/sub/deep/d.ini" --check -r top
expect "--check -r changes nothing" "$untouched" "$(state)"
row "--check -v" 1 "would convert top/a.txt
unchanged top/b.txt" "top/a.txt" --check -v top/a.txt top/b.txt
row "--check, unreadable" 1 "Datei top/none kann nicht geöffnet werden.
Datei top kann nicht geöffnet werden." "" --check top/none top/b.txt top
row "--check, binary named" 1 "Datei top/bin.dat enthält Nullbytes und ist keine Textdatei." "" \
  --check top/bin.dat
row "--fail-changed, changed" 1 "" "" --fail-changed top/a.txt top/b.txt
row "--fail-changed, unchanged" 0 "" "" --fail-changed top/b.txt
row "-v, missing" 1 "Datei top/none kann nicht geöffnet werden. (No such file or directory)" "" \
  -v top/none

# An unchanged file: bytes, time, inode; a converted one with -k: its time.
tree
before=$(stat -c '%i %Y %Z' top/b.txt)
"$CRLF" top/b.txt
expect "an unchanged file is left alone" "$before" "$(stat -c '%i %Y %Z' top/b.txt)"
touch -d 2019-06-01 top/a.txt
"$CRLF" -k top/a.txt
expect "-k keeps the date" "2019-06-01 610d0a" "$(date -r top/a.txt +%F) $(hex top/a.txt)"
"$CRLF" top/sub/c.txt
expect "without -k the date is now's" "$(date +%F)" "$(date -r top/sub/c.txt +%F)"

# -o: a new file, an existing one, the same file by any name.
row "-o, a new file" 0 "converted top/a.txt into new.txt" "" -v -o new.txt top/a.txt
expect "-o writes the output" "610d0a 610a" "$(hex new.txt) $(hex top/a.txt)"
tree
printf 'old\n' > out.txt
chmod 640 out.txt
"$CRLF" -k --output out.txt top/a.txt
expect "-o replaces a file, keeping its mode" "610d0a 640" "$(hex out.txt) $(stat -c %a out.txt)"
expect "-o -k gives the source's date" "$(date -r top/a.txt +%s)" "$(date -r out.txt +%s)"
expect "-o leaves nothing else" "out.txt outside top" "$(ls | tr '\n' ' ' | sed 's/ $//')"
row "-o, the same file" 2 "crlf: top/a.txt and ./top/a.txt are the same file; without -o a file is converted in place
Try 'crlf --help'." "" -o ./top/a.txt top/a.txt
expect "-o, the same file: untouched" "610a" "$(hex top/a.txt)"
tree
ln top/a.txt hard.txt
"$CRLF" -o hard.txt top/a.txt 2> /dev/null
expect "-o, a hard link of the input" "2 610a" "$? $(hex top/a.txt)"
row "-o, a missing folder" 1 \
  "Datei none/x.txt kann nicht erstellt werden. (No such file or directory)" "" -v -o none/x.txt top/a.txt
row "-o, a missing input" 1 "Datei none.txt kann nicht geöffnet werden." "" -o x.txt none.txt
expect "-o, a missing input writes nothing" "" "$(ls x.txt 2> /dev/null)"

# Usage.
row "-h" 0 "" "$("$CRLF" --help)" -h
row "-V" 0 "" "$("$CRLF" --version)" -V
row "/? is a name here" 1 "Datei /? kann nicht geöffnet werden." "" '/?'
row "-r without a folder" 2 "crlf: -r needs a FOLDER
Try 'crlf --help'." "" -r
row "--include without -r" 2 "crlf: --include and --exclude need -r
Try 'crlf --help'." "" --include '*.txt' top/a.txt
row "-o with two files" 2 "crlf: -o needs one FILE (for standard input, redirect standard output)
Try 'crlf --help'." "" -o x top/a.txt top/b.txt
row "-o without a value" 2 "crlf: -o needs a value
Try 'crlf --help'." "" top/a.txt -o

# The system's reasons: permission denied (another user), no space left.
tree
chmod 755 "$base" "$base/t" top
if setpriv --reuid=4002 --regid=4000 --clear-groups true 2> /dev/null; then
  setpriv --reuid=4002 --regid=4000 --clear-groups "$CRLF" -v top/a.txt 2> "$base/err"
  expect "permission denied" \
    "1 Datei top/a.txt kann nicht erstellt werden. (Permission denied)" "$? $(cat "$base/err")"
fi
mkdir "$base/full"
if mount -t tmpfs -o size=64k tmpfs "$base/full" 2> /dev/null; then
  head -c 40000 /dev/zero | tr '\0' '\n' > "$base/full/lf.txt"
  "$CRLF" -v "$base/full/lf.txt" 2> "$base/err"
  expect "no space left" "1 Stream-Write-Fehler. (No space left on device)" "$? $(cat "$base/err")"
  expect "no space left: the file stays" "40000 lf.txt" \
    "$(wc -c < "$base/full/lf.txt") $(ls "$base/full")"
else
  echo "cannot mount a tmpfs here: the full disk is not tested"
fi

summary
