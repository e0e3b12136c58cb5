#!/bin/bash
# crlf.exe under Wine on a file with two hard links (copied in place) and
# on one with one link: Ctrl+C (SIGINT on a console) while the temporary
# file is written or the file is copied, a kill during the copy (also of a
# file named outside the code page), an append by another program right
# after the file has grown.
#   windows_copy_test.sh WINE-ENV CRLF.EXE
set -u
wine_env=$1 crlf=$2
command -v script > /dev/null || { echo "no 'script' command: skipped"; exit 77; }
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
same() { cmp -s "$1" "$2" && echo same || echo differs; }
names() { LC_ALL=C ls -A "$1" | tr '\n' ' ' | sed 's/ $//'; }
sorted() { printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'; }
windows() { echo "Z:$1" | tr / '\\'; }

old=$dir/old.txt new=$dir/new.txt
# 180 MB of LF lines, long enough to be interrupted while Wine passes the
# signal on.
yes 'a line of text' | head -n 12000000 > "$old"
sed 's/$/\r/' "$old" > "$new"

# How many names a folder holds, in COUNT: counted without starting a
# program, so that a watch for a new one looks again at once.
count() {  # count FOLDER
  local all
  shopt -s nullglob dotglob
  all=("$1"/*)
  shopt -u nullglob dotglob
  COUNT=${#all[@]}
}

# Runs crlf.exe FILE on a console of its own; when WHEN holds, does ACTION
# (a signal for it, or append). Leaves its exit status in $dir/status; LATE
# is 1 when the run had ended first.
run() {  # run FILE WHEN ACTION
  local file=$1 when=$2 action=$3 size folder names
  size=$(stat -c %s "$file")
  folder=$(dirname "$file")
  count "$folder"
  names=$COUNT
  LATE=0
  rm -f "$dir/pid" "$dir/status"
  script -qec "sh -c 'echo \$\$ > \"$dir/pid\"; exec \"$wine_env\" \"$crlf\" \"$(windows "$file")\"' \
    2> '$dir/err'; echo \$? > '$dir/status'" /dev/null < /dev/null > /dev/null 2>&1 &
  local job=$! deadline=$((SECONDS + 120))
  until [ -s "$dir/pid" ]; do sleep 0.01; done
  while :; do
    case $when in
      grown) [ "$(stat -c %s "$file")" -gt "$size" ] && break ;;
      temp) count "$folder" && [ "$COUNT" != "$names" ] && break ;;
    esac
    [ -s "$dir/status" ] && { LATE=1; echo "late: $when"; break; }
    [ $SECONDS -gt $deadline ] && { echo "deadline: $when"; break; }
  done
  case $action in
    append) echo later >> "$file" ;;
    *) kill "-$action" "$(cat "$dir/pid")" ;;
  esac
  wait "$job"
  [ -s "$dir/status" ] || echo killed > "$dir/status"
}

linked() {  # linked [NAME]: the file f.txt, or NAME, and g.txt
  rm -rf "$dir/l" && mkdir "$dir/l" && cp "$old" "$dir/l/${1:-f.txt}" &&
    ln "$dir/l/${1:-f.txt}" "$dir/l/g.txt"
}

# Ctrl+C during the copy in place waits for it; the run ends failing.
linked
run "$dir/l/f.txt" grown INT
check "two links, Ctrl+C during the copy: a failing exit" 58 "$(cat "$dir/status")"
check "two links, Ctrl+C during the copy: the file is new" same "$(same "$dir/l/f.txt" "$new")"
check "two links, Ctrl+C during the copy: the other name too" same "$(same "$dir/l/g.txt" "$new")"
check "two links, Ctrl+C during the copy: nothing left" "f.txt g.txt" "$(names "$dir/l")"

# Ctrl+C while the temporary file is written: the file is old. On a busy
# machine Wine may pass the signal on only once the file is being
# replaced, which the run then finishes: the file is new, and that try is
# made again (up to three in all); every try leaves the file whole and
# fails. So too when the run ended before its temporary file was seen.
for links in two one; do
  got=
  for try in 1 2 3; do
    linked
    [ $links == one ] && rm "$dir/l/g.txt"
    run "$dir/l/f.txt" temp INT
    if [ $LATE == 1 ]; then
      check "$links link(s), a run that ended first: the file is new" same \
        "$(same "$dir/l/f.txt" "$new")"
      got=late
      continue
    fi
    check "$links link(s), Ctrl+C before the copy: a failing exit" 58 "$(cat "$dir/status")"
    got=$(same "$dir/l/f.txt" "$old")
    [ "$got" == same ] && break
    check "$links link(s), Ctrl+C late: the file is new" same "$(same "$dir/l/f.txt" "$new")"
  done
  check "$links link(s), Ctrl+C before the copy: the file is old" same "$got"
done

# A kill during the copy leaves a journal; the next run completes it. Also
# for a name that code page 1252 cannot hold, beside its look-alike: the
# journal takes the name as it is, and so does the message (UTF-8).
for f in f.txt Ωmega日本.txt; do
  linked "$f"
  printf 'look-alike\n' > "$dir/l/Omega??.txt"
  run "$dir/l/$f" grown KILL
  check "$f killed during the copy: a journal" \
    "$(sorted "$f" "$f.brantel-journal" g.txt 'Omega??.txt')" "$(names "$dir/l")"
  "$wine_env" "$crlf" "$(windows "$dir/l/$f")" 2> "$dir/err"
  check "$f: the next run completes it" \
    "0 Die unterbrochene Umwandlung der Datei $(windows "$dir/l/$f") wurde abgeschlossen." \
    "$? $(tr -d '\r' < "$dir/err")"
  check "$f completed: the other name reads new" same "$(same "$dir/l/g.txt" "$new")"
  check "$f completed: nothing left" "$(sorted "$f" g.txt 'Omega??.txt')" "$(names "$dir/l")"
  check "$f completed: the look-alike untouched" look-alike "$(cat "$dir/l/Omega??.txt")"
done

# Another program (one that ignores share modes) appends right after the
# file has grown: its line is kept, and the run says that the file changed.
linked
run "$dir/l/f.txt" grown append
check "an append meanwhile: reported" "1 Stream-Read-Fehler." \
  "$(cat "$dir/status") $(tr -d '\r' < "$dir/err")"
(cat "$new"; echo later) > "$dir/want"
check "an append meanwhile: kept after the new content" same "$(same "$dir/l/f.txt" "$dir/want")"
check "an append meanwhile: nothing left" "f.txt g.txt" "$(names "$dir/l")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
