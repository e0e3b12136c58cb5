#!/bin/bash
# crlf against real signals at the moment that matters, real second
# processes and real limits: a copy in place (hard links, a file of
# another owner) interrupted, killed and completed by the next run; an
# append while it runs; a program that keeps the file open; ignored
# signals; Ctrl+\; a file-size limit; a run over several files interrupted.
# Usage: signals_test.sh CRLF SIGNAL-AT
set -u
CRLF=$(realpath "$1")
AT=$(realpath "$2")
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/brantel-signals.XXXXXX")
chmod 755 "$dir"
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
same() { cmp -s "$1" "$2" && echo same || echo differs; }
names() { ls -A "$1" | tr '\n' ' ' | sed 's/ $//'; }
last() { tail -n 1 "$1"; }

# 128 MiB of LF lines, and what a conversion makes of it.
old=$dir/old.txt new=$dir/new.txt
yes 'a line of text' | head -c $((128 << 20)) > "$old"
"$CRLF" < "$old" > "$new"

# A file in a folder of its own with a second hard link.
linked() {  # linked FOLDER
  rm -rf "$1" && mkdir -p "$1" && chmod 777 "$1"
  cp "$old" "$1/f.txt" && ln "$1/f.txt" "$1/g.txt"
}
# A group-writable file of another owner, converted by a non-owner: the
# owner cannot be given, so it is copied in place, and no lease is had.
foreign() {  # foreign FOLDER
  rm -rf "$1" && mkdir -p "$1" && chmod 777 "$1"
  cp "$old" "$1/f.txt" && chown 4001:4000 "$1/f.txt" && chmod 664 "$1/f.txt"
}
as_other=(setpriv --reuid=4002 --regid=4000 --clear-groups)

# The moment the copy begins is when the file has grown (seen without
# opening it: a process that opens it meanwhile waits for the copy).

# An interrupt during the copy in place is held off: the file is new on
# every name, and the run ends with the signal.
for sig in INT TERM HUP; do
  linked "$dir/l"
  "$AT" "$dir/l/f.txt" grown "$sig" "$CRLF" "$dir/l/f.txt" > "$dir/out"
  check "hard link, $sig during the copy: killed by it" \
    eq "$(last "$dir/out")" "signal $(kill -l "$sig")"
  check "hard link, $sig: the file is new" eq "$(same "$dir/l/f.txt" "$new")" same
  check "hard link, $sig: the other name too" eq "$(same "$dir/l/g.txt" "$new")" same
  check "hard link, $sig: nothing left beside it" eq "$(names "$dir/l")" "f.txt g.txt"
done
if [ "$(id -u)" -eq 0 ]; then
  foreign "$dir/o"
  "$AT" "$dir/o/f.txt" grown TERM "${as_other[@]}" "$CRLF" "$dir/o/f.txt" > "$dir/out"
  check "other owner, TERM during the copy: killed by it" eq "$(last "$dir/out")" "signal 15"
  check "other owner, TERM: the file is new" eq "$(same "$dir/o/f.txt" "$new")" same
  check "other owner, TERM: its owner kept" eq "$(stat -c %u:%g "$dir/o/f.txt")" "4001:4000"
  check "other owner, TERM: nothing left beside it" eq "$(names "$dir/o")" "f.txt"
fi

# A kill during the copy leaves a journal; the next run completes the copy
# and says so, by the name the copy was given or by the other (its mark).
for name in f g; do
  linked "$dir/k"
  "$AT" "$dir/k/f.txt" grown KILL "$CRLF" "$dir/k/f.txt" > "$dir/out"
  check "killed during the copy" eq "$(last "$dir/out")" "signal 9"
  check "a journal is left" eq "$(names "$dir/k")" "f.txt f.txt.brantel-journal g.txt"
  check "the journal holds the new content" \
    eq "$(cmp -s -n $(stat -c %s "$new") "$dir/k/f.txt.brantel-journal" "$new" && echo same)" same
  "$CRLF" --check "$dir/k/$name.txt" > /dev/null 2>&1
  check "$name.txt meanwhile: found to need a conversion" eq "$?" 1
  "$CRLF" --check -r "$dir/k" > "$dir/out" 2>&1
  check "meanwhile, a check of the folder names both" \
    eq "$? $(cat "$dir/out")" "1 $dir/k/f.txt
$dir/k/g.txt"
  "$CRLF" "$dir/k/$name.txt" 2> "$dir/err"
  check "the next run by $name.txt completes it" \
    eq "$? $(cat "$dir/err")" "0 Die unterbrochene Umwandlung der Datei $dir/k/$name.txt wurde abgeschlossen."
  check "completed by $name.txt: the file is new" eq "$(same "$dir/k/g.txt" "$new")" same
  check "completed by $name.txt: the journal is gone" eq "$(names "$dir/k")" "f.txt g.txt"
done

# A UTF-16 text, whose growth's zero bytes read as text, killed during
# the copy through one name: a run through its other name, in another
# folder, completes the copy from the journal beside the first.
rm -rf "$dir/u" && mkdir -p "$dir/u/d1" "$dir/u/d2"
(printf '\xff\xfe'; head -c $((32 << 20)) "$old" | iconv -f ascii -t utf-16le) > "$dir/u/d1/a.txt"
ln "$dir/u/d1/a.txt" "$dir/u/d2/b.txt"
"$CRLF" < "$dir/u/d1/a.txt" > "$dir/u-new"
"$AT" "$dir/u/d1/a.txt" grown KILL "$CRLF" "$dir/u/d1/a.txt" > "$dir/out"
check "UTF-16, killed during the copy" eq "$(last "$dir/out") $(names "$dir/u/d1")" \
  "signal 9 a.txt a.txt.brantel-journal"
"$CRLF" "$dir/u/d2/b.txt" 2> "$dir/err"
check "UTF-16, its other name: the copy completed" \
  eq "$? $(cat "$dir/err")" "0 Die unterbrochene Umwandlung der Datei $dir/u/d2/b.txt wurde abgeschlossen."
check "UTF-16, completed: the file is new" eq "$(same "$dir/u/d2/b.txt" "$dir/u-new")" same
check "UTF-16, completed: the journal is gone" eq "$(names "$dir/u/d1") | $(names "$dir/u/d2")" \
  "a.txt | b.txt"
"$CRLF" -v "$dir/u/d2/b.txt" 2> "$dir/err"
check "UTF-16, completed: a later run finds it new" eq "$? $(cat "$dir/err")" "0 unchanged $dir/u/d2/b.txt"

# Changed after the kill: the journal is not put in place over the change.
linked "$dir/s"
"$AT" "$dir/s/f.txt" grown KILL "$CRLF" "$dir/s/f.txt" > /dev/null
echo edited >> "$dir/s/f.txt"
cp "$dir/s/f.txt" "$dir/edited"
"$CRLF" "$dir/s/f.txt" 2> "$dir/err"
check "changed since: refused, saying where the result is" \
  eq "$? $(cat "$dir/err")" "1 Datei $dir/s/f.txt wurde nach einer unterbrochenen Umwandlung verändert; deren Ergebnis bleibt in f.txt.brantel-journal."
check "changed since: the edit is kept" eq "$(same "$dir/s/f.txt" "$dir/edited")" same
check "changed since: the journal is kept" \
  eq "$(names "$dir/s")" "f.txt f.txt.brantel-journal g.txt"

# An append while the file is copied in place is never lost. With a lease
# the appender waits until the copy is done; without one (not the owner)
# the run says that the file changed.
linked "$dir/a"
"$AT" "$dir/a/f.txt" grown append:later "$CRLF" "$dir/a/f.txt" > "$dir/out" 2> "$dir/err"
check "append during the copy: the run" eq "$(last "$dir/out")" "exit 0"
(cat "$new"; echo later) > "$dir/want"
check "append during the copy: kept after the new content" \
  eq "$(same "$dir/a/f.txt" "$dir/want")" same
if [ "$(id -u)" -eq 0 ]; then
  foreign "$dir/b"
  "$AT" "$dir/b/f.txt" grown append:later "${as_other[@]}" "$CRLF" "$dir/b/f.txt" > "$dir/out" 2> "$dir/err"
  check "append without a lease: reported" \
    eq "$(last "$dir/out") $(cat "$dir/err")" "exit 1 Stream-Read-Fehler."
  check "append without a lease: kept" eq "$(tail -n 1 "$dir/b/f.txt")" "later"
  check "append without a lease: no journal" eq "$(names "$dir/b")" "f.txt"
fi

# A program that keeps the file open for writing, or locks it with flock.
printf 'x\n' > "$dir/log.txt"
exec 3>> "$dir/log.txt"
"$CRLF" "$dir/log.txt" 2> "$dir/err"
check "held open for writing: refused" \
  eq "$? $(cat "$dir/err")" "1 Datei $dir/log.txt kann nicht geöffnet werden."
# A check or the counts only read it, as it is.
"$CRLF" --check "$dir/log.txt" > "$dir/out" 2> "$dir/err"
check "held open for writing: checked" eq "$? $(cat "$dir/out" "$dir/err")" "1 $dir/log.txt"
"$CRLF" --info "$dir/log.txt" > "$dir/out" 2> "$dir/err"
check "held open for writing: counted" eq "$?$(cat "$dir/out" "$dir/err" | tr -s ' ')" \
  "0 0 1 0 - text lf $dir/log.txt"
echo later >&3
exec 3>&-
check "held open for writing: its writes reach the file" \
  eq "$(cat "$dir/log.txt")" "$(printf 'x\nlater')"
for mode in -x -s; do
  (exec 4< "$dir/log.txt"; flock "$mode" 4; echo locked > "$dir/locked"; exec sleep infinity) &
  holder=$!
  wait_for 20 test -s "$dir/locked"
  "$CRLF" "$dir/log.txt" 2> "$dir/err"
  status=$?
  "$CRLF" --check "$dir/log.txt" > "$dir/out" 2>&1
  checked="$? $(cat "$dir/out")"
  kill "$holder"
  wait "$holder" 2> /dev/null
  rm -f "$dir/locked"
  [ "$mode" == -x ] && want="Datei $dir/log.txt kann nicht geöffnet werden." ||
    want="Datei $dir/log.txt kann nicht erstellt werden."
  check "flock $mode: refused" eq "$status $(cat "$dir/err")" "1 $want"
  check "flock $mode: checked all the same" eq "$checked" "1 $dir/log.txt"
done

# A run over files in two folders, side by side: an interrupt while one of
# them is written ends it by the signal, each file reads old or new, each
# one said converted reads new, and no temporary file is left anywhere.
part=$dir/part.txt part_new=$dir/part-new.txt
head -c $((24 << 20)) "$old" > "$part"
"$CRLF" < "$part" > "$part_new"
for sig in INT TERM; do
  rm -rf "$dir/t" && mkdir -p "$dir/t/x" "$dir/t/y"
  for f in x/a x/b x/c y/d y/e y/f; do cp "$part" "$dir/t/$f.txt"; done
  "$AT" "$dir/t/y/f.txt" temp "$sig" "$CRLF" -rv -j 2 "$dir/t" > "$dir/out" 2> "$dir/err"
  check "a run, $sig: ended by it" eq "$(last "$dir/out")" "signal $(kill -l "$sig")"
  whole=yes
  for f in "$dir"/t/*/*.txt; do
    state=$(cmp -s "$f" "$part" && echo old || (cmp -s "$f" "$part_new" && echo new))
    [ -n "$state" ] || whole="${f#"$dir/"} reads neither"
    if grep -qxF "converted $f" "$dir/err" && [ "$state" != new ]; then
      whole="${f#"$dir/"} said converted, reads $state"
    fi
  done
  check "a run, $sig: each file old or new, those said converted new" eq "$whole" yes
  check "a run, $sig: no temporary file" eq "$(names "$dir/t/x") | $(names "$dir/t/y")" \
    "a.txt b.txt c.txt | d.txt e.txt f.txt"
done

# Signals the caller ignores stay ignored; Ctrl+\ cleans up as Ctrl+C.
big=$dir/big/f.txt
mkdir -p "$dir/big"
cp "$old" "$big"
"$AT" "$big" temp HUP bash -c "trap '' HUP; exec '$CRLF' '$big'" > "$dir/out"
check "an ignored hangup: the run goes on" eq "$(last "$dir/out")" "exit 0"
check "an ignored hangup: the file is new" eq "$(same "$big" "$new")" same
cp "$old" "$big"
"$AT" "$big" temp QUIT "$CRLF" "$big" > "$dir/out"
check "Ctrl+\\ while the temporary file is written" eq "$(last "$dir/out")" "signal 3"
check "Ctrl+\\: the file is old" eq "$(same "$big" "$old")" same
check "Ctrl+\\: no temporary file" eq "$(names "$dir/big")" "f.txt"

# A file-size limit: a write error, not a silent death.
head -c $((3 << 20)) "$old" > "$big"
(ulimit -f 2048; "$CRLF" "$big") 2> "$dir/err"
check "ulimit -f" eq "$? $(cat "$dir/err")" "1 Stream-Write-Fehler."
check "ulimit -f: the file is old" eq "$(cmp -s -n $((3 << 20)) "$big" "$old" && echo same)" same
check "ulimit -f: no temporary file" eq "$(names "$dir/big")" "f.txt"

# A pipe closed early: the run ends by SIGPIPE at its next line, no
# temporary file is left anywhere, and each file reads old or new.
rm -rf "$dir/p" && mkdir -p "$dir/p"
for i in $(seq 1 40); do
  mkdir -p "$dir/p/$i"
  for j in $(seq 1 10); do printf 'line %s\nmore\n' "$i$j" > "$dir/p/$i/$j.txt"; done
done
timeout 120 bash -c 'set -o pipefail; "$1" -v -r "$2" 2>&1 | head -n 1 > /dev/null; echo "${PIPESTATUS[0]}"' \
  _ "$CRLF" "$dir/p" > "$dir/out"
check "a pipe closed early: ended by SIGPIPE" eq "$(cat "$dir/out")" 141
check "a pipe closed early: no temporary file" \
  eq "$(find "$dir/p" -name '.*' | head -n 3)" ""
whole=yes
for f in "$dir"/p/*/*.txt; do
  n=${f#"$dir/p/"} n=${n%.txt} n=${n/\//}
  printf 'line %s\nmore\n' "$n" | cmp -s - "$f" || printf 'line %s\r\nmore\r\n' "$n" | cmp -s - "$f" ||
    whole="${f#"$dir/"} reads neither"
done
check "a pipe closed early: each file old or new" eq "$whole" yes

# A copy in place killed as its journal is to get its name leaves its
# hidden temporary file, read-only, after the new content the record: a
# later run over the tree passes it by and converts the file itself. (A
# UTF-16 text, whose record reads as text too.)
rm -rf "$dir/h" && mkdir -p "$dir/h"
(printf '\xff\xfe'; yes 'a line' | head -c 30000 | iconv -f ascii -t utf-16le) > "$dir/h/f.txt"
ln "$dir/h/f.txt" "$dir/h/g.txt"
"$CRLF" < "$dir/h/f.txt" > "$dir/h-new"
(timeout 120 strace -f -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:signal=SIGKILL \
  "$CRLF" "$dir/h/f.txt") 2> /dev/null
left=$(cd "$dir/h" && ls -A | grep '^\.f\.txt\.')
check "killed at the journal's rename: its temporary file is left, read-only" \
  eq "$(stat -c %a "$dir/h/$left" 2> /dev/null)" 444
"$CRLF" -r "$dir/h" 2> "$dir/err"
check "a run over the tree: it passes the temporary file by" eq "$? $(cat "$dir/err")" "0 "
check "a run over the tree: the file is new" eq "$(same "$dir/h/g.txt" "$dir/h-new")" same
# A user's file of that name is converted.
printf 'mine\n' > "$dir/h/.f.txt.abc123"
"$CRLF" -r "$dir/h" 2> "$dir/err"
check "a user's file of such a name: converted" \
  eq "$? $(cat "$dir/err") $(od -An -c "$dir/h/.f.txt.abc123" | tr -s ' ')" "0   m i n e \r \n"

# A tree that holds a folder twice (a bind mount): the run meets its own
# temporary files there and passes them by.
if [ "$(id -u)" -eq 0 ]; then
  rm -rf "$dir/b2" && mkdir -p "$dir/b2/a" "$dir/b2/b"
  for i in $(seq 1 300); do printf 'x\ny\n' > "$dir/b2/a/$i.txt"; done
  if mount --bind "$dir/b2/a" "$dir/b2/b"; then
    timeout 300 "$CRLF" -r -j 4 "$dir/b2" 2> "$dir/err"
    status=$?
    umount "$dir/b2/b"
    check "a folder met twice: the run" eq "$status $(head -n 3 "$dir/err")" "0 "
    check "a folder met twice: no temporary file" eq "$(ls -A "$dir/b2/a" | grep -c '^\.')" 0
  else
    echo "NOT RUN: a folder met twice (no bind mount here)"
  fi
fi

summary
