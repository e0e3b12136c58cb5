#!/bin/bash
# Files side by side (-j N) against one after another (-j 1): the same
# standard output and error, in the same order, the same exit status and
# the same bytes in every file, on a tree where some files fail, some are
# skipped, kept by a rule or rewritten in place, and many are converted.
# Usage: jobs_test.sh CRLF
set -u
CRLF=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"

# Two folders of many small files (more than a group commits at once),
# with the cases between them.
make_tree() {
  local t=$1 i
  mkdir -p "$t/one/deep" "$t/two"
  for i in $(seq 1 150); do
    printf 'line %d\nnext\n' "$i" > "$t/one/f$i.txt"
    printf 'line %d\r\nnext\r\n' "$i" > "$t/two/g$i.txt"
  done
  seq 1 200000 > "$t/one/deep/large.txt"      # many blocks
  printf 'a\rb\r' > "$t/two/cr.txt"
  printf 'no\0text\n' > "$t/one/nul.bin"       # skipped
  printf 'kept\n' > "$t/two/k.lf"              # kept by .editorconfig
  printf '[*.lf]\nend_of_line = lf\n' > "$t/.editorconfig"
  printf 'read only\n' > "$t/one/ro.txt"       # fails
  chmod 444 "$t/one/ro.txt"
  printf '\xff\xfea\x00\n' > "$t/two/odd.txt"  # UTF-16 of an odd length: fails
  printf 'linked\n' > "$t/two/linked.txt"      # rewritten in place
  ln "$t/two/linked.txt" "$t/linked-too.txt"
  mkfifo "$t/two/fifo.txt"                     # refused unopened
}

# Two runs' accounts alike; where not, the lines that differ.
alike() {
  [ "$1" == "$2" ] && return 0
  diff <(echo "$2") <(echo "$1") | head -20 >&2
  return 1
}

# Standard output, standard error and the exit status of a run in a fresh
# tree; then every file's name and bytes.
run() {  # run TREE ARGS...
  local t=$1
  shift
  rm -rf "$t"
  make_tree "$t"
  (cd "$dir" && "$CRLF" "$@" > "$t.out" 2> "$t.err")
  echo "status $?"
  cat "$t.out" "$t.err"
  (cd "$t" && find . -type f | sort | xargs sha1sum)
}

for args in "-rv" "-r" "--check -r" "--info -r" "-rv --fail-changed" "-rvk"; do
  # shellcheck disable=SC2086  # the options split as on a command line
  one=$(run "$dir/a" -j 1 $args a)
  for jobs in 2 7 64 0; do
    # shellcheck disable=SC2086
    check "-j $jobs $args as -j 1" alike "$(run "$dir/a" -j "$jobs" $args a)" "$one"
  done
done
# Under a low limit of open files: fewer files at a time, the same run.
one=$(run "$dir/a" -j 1 -rv a)
check "-j 64 under ulimit -n 100 as -j 1" alike "$(ulimit -n 100 && run "$dir/a" -j 64 -rv a)" "$one"

# The tree holds what it is made for.
said=$(run "$dir/a" -rv a)
for line in "status 1" "converted a/linked-too.txt" "skipped a/one/nul.bin" \
  "skipped a/two/k.lf" "Datei a/one/ro.txt kann nicht erstellt werden" \
  "Datei a/two/odd.txt ist eine UTF-16-Datei"; do
  check "-rv: $line" grep -qF "$line" <<< "$said"
done

# Files named on the command line: a missing one among them, one named
# twice, and two names of one file, which come one after the other.
named() {  # named JOBS
  rm -rf "$dir/n"
  make_tree "$dir/n"
  (cd "$dir/n" && "$CRLF" -v -j "$1" one/f1.txt missing.txt one/ro.txt \
    two/*.txt one/f1.txt linked-too.txt 2>&1)
  echo "status $?"
  (cd "$dir/n" && find . -type f | sort | xargs sha1sum)
}
one=$(named 1)
check "named files: -j 4 as -j 1" alike "$(named 4)" "$one"
for line in "Datei missing.txt kann nicht geöffnet werden. (No such file or directory)" \
  "unchanged one/f1.txt" \
  "unchanged linked-too.txt"; do
  check "named files: $line" grep -qxF "$line" <<< "$one"
done

# Each file named again while its first naming may be being put in place
# (a group's commit away), by the same name or through a second hard link:
# the second naming begins only after the first is done, and finds the
# file converted, on every run.
mkdir -p "$dir/again.made"
again_names=()
for b in $(seq 0 100 300); do
  for i in $(seq $((b + 1)) $((b + 100))); do
    printf 'line\n' > "$dir/again.made/f$i.txt"
    again_names+=("f$i.txt")
  done
  for i in $(seq $((b + 1)) 2 $((b + 100))); do
    again_names+=("h$i.txt" "f$((i + 1)).txt")
  done
done
(cd "$dir/again.made" && for f in f*[13579].txt; do ln "$f" "h${f#f}"; done)
again() {  # again JOBS
  rm -rf "$dir/again" && cp -a "$dir/again.made" "$dir/again"
  (cd "$dir/again" && "$CRLF" -v -j "$1" "${again_names[@]}" 2>&1)
  echo "status $?"
  (cd "$dir/again" && find . -type f | sort | xargs sha1sum)
}
one=$(again 1)
expect "named again: -j 1 converts, then finds each unchanged" "400 400 status 0" \
  "$(grep -c '^converted f' <<< "$one") $(grep -c '^unchanged [fh]' <<< "$one") \
$(grep '^status' <<< "$one")"
for round in 1 2; do
  for jobs in 4 64; do
    check "named again: -j $jobs as -j 1 (round $round)" alike "$(again "$jobs")" "$one"
  done
done

summary
