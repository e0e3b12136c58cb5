#!/bin/bash
# crlf against another program at the moment the names are exchanged, the
# moment widened by strace's fault injection (each exchange, or the
# folder's flush, waits at its start): an editor that renames its save
# over the name and then appends to the name; a program that had the file
# open for reading and opens it for writing once the names are exchanged.
# Nothing that program writes may be lost.
# Usage: exchange_test.sh CRLF
set -u
CRLF=$(realpath "$1")
command -v strace > /dev/null || { echo "SKIPPED: no strace"; exit 77; }
dir=$(mktemp -d "${TMPDIR:-/var/tmp}/brantel-exchange.XXXXXX")
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
names() { ls -A "$1" | tr '\n' ' ' | sed 's/ $//'; }
WAIT=3000000  # microseconds that the widened moment lasts

# Whether a thread of the process `pid` has stopped at the start of the
# system call NUMBER, its fifth argument FLAGS (/proc/PID/task/*/syscall).
at_call() {  # at_call PID NUMBER FLAGS
  local line task
  for task in /proc/"$1"/task/*; do
    read -r -a line < "$task/syscall" 2> /dev/null || continue
    [ "${line[0]}" == "$2" ] && [ "${line[5]:-}" == "$3" ] && return 0
  done
  return 1
}
# The process that strace runs.
traced() { pgrep -P "$1" | head -n 1; }
started() { [ -n "$(traced "$1")" ]; }
same_inode() { [ "$(stat -c %i "$1" 2> /dev/null)" == "$2" ]; }

seq 1 20000 > "$dir/old"
"$CRLF" < "$dir/old" > "$dir/new"

# An editor renames its save over the name while crlf waits to exchange
# the names, then appends to the name once they are exchanged: the append
# lands in crlf's new content, which the exchange back takes from the
# name. It is kept.
rm -rf "$dir/e" && mkdir "$dir/e"
cp "$dir/old" "$dir/e/f.txt"
printf 'saved\n' > "$dir/e/save"
strace -f -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_enter=$WAIT \
  "$CRLF" "$dir/e/f.txt" 2> "$dir/err" &
tracer=$!
wait_for 60 started $tracer
pid=$(traced $tracer)
wait_for 60 at_call "$pid" 316 0x2  # renameat2(..., RENAME_EXCHANGE)
temp=$(cd "$dir/e" && ls -A | grep '^\.f\.txt\.')
inode=$(stat -c %i "$dir/e/$temp")
mv "$dir/e/save" "$dir/e/f.txt"
wait_for 60 same_inode "$dir/e/f.txt" "$inode"
echo appended >> "$dir/e/f.txt"
wait "$tracer"
status=$?
check "an editor's rename, then its append: the run fails" \
  eq "$status $(cat "$dir/err")" "1 Stream-Read-Fehler."
check "the editor's save keeps the name" eq "$(cat "$dir/e/f.txt")" saved
(cat "$dir/new"; echo appended) > "$dir/want"
check "the append is kept, beside it" cmp -s "$dir/e/${temp#.}" "$dir/want"
check "nothing else is left" eq "$(names "$dir/e")" "f.txt ${temp#.}"

# A program that has the old file open for reading opens it for writing
# once the names are exchanged, while the folder is flushed: it waits for
# crlf's lease, the names go back, and it writes into the file that
# carries the name.
rm -rf "$dir/w" && mkdir "$dir/w"
cp "$dir/old" "$dir/w/f.txt"
inode=$(stat -c %i "$dir/w/f.txt")
(
  exec 3< "$dir/w/f.txt"
  wait_for 60 eval '! same_inode "$dir/w/f.txt" "$inode"'
  echo late >> /proc/self/fd/3
  echo wrote > "$dir/wrote"
) &
writer=$!
strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=$WAIT:when=2 \
  "$CRLF" "$dir/w/f.txt" 2> "$dir/err"
status=$?
check "a writer of the old file during the folder's flush: the run fails" \
  eq "$status $(cat "$dir/err")" "1 Datei $dir/w/f.txt kann nicht erstellt werden."
wait_for 60 test -e "$dir/wrote"
wait "$writer"
(cat "$dir/old"; echo late) > "$dir/want"
check "the writer's bytes are in the file of that name" cmp -s "$dir/w/f.txt" "$dir/want"
check "nothing else is left" eq "$(names "$dir/w")" "f.txt"

summary
