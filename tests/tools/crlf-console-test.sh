#!/bin/bash
# crlf.exe as the Windows console's users call it, under Wine, from the
# folder that holds the files: wildcards expanded by the program, bare
# relative names, /?, -r, -o, -k, -v with the system's reasons; one run on
# a console of its own (script).
#   crlf-console-test.sh WINE-ENV CRLF.EXE
set -u
wine_env=$(realpath "$1") crlf=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
# Standard error as this script reads it: code page 1252 to UTF-8, no CR.
text() { iconv -f cp1252 -t utf-8 < "$1" | tr -d '\r'; }

# A folder of files, the current folder of each run.
fresh() {
  rm -rf "$dir/w" && mkdir -p "$dir/w/x.txt" "$dir/w/sub" && cd "$dir/w" || exit 1
  printf 'a\n' > a.txt
  printf 'b\r\n' > b.txt
  printf 'c\n' > c.dat
  printf 'n\n' > notes.txt
  printf 's\n' > sub/s.txt
}
run() { "$wine_env" "$crlf" "$@" > "$dir/out" 2> "$dir/err"; }

fresh
run -v '*.txt'
expect "*.txt: status" 0 $?
expect "*.txt: what became of each" "converted a.txt
unchanged b.txt
converted notes.txt" "$(text "$dir/err")"
expect "*.txt: the files" "610d0a 620d0a 630a" "$(hex a.txt) $(hex b.txt) $(hex c.dat)"

fresh
run notes.txt 'sub\s.txt'
expect "bare relative names" "0 6e0d0a 730d0a" "$? $(hex notes.txt) $(hex sub/s.txt)"
expect "bare relative names: nothing else" "a.txt b.txt c.dat notes.txt sub x.txt" \
  "$(ls | tr '\n' ' ' | sed 's/ $//')"

fresh
run '*.none'
expect "a wildcard that matches nothing" "1 Datei *.none kann nicht geöffnet werden." \
  "$? $(text "$dir/err")"
run -v missing.txt
expect "-v gives the system's reason" "1" "$?"
reason() { [[ $(text "$dir/err") == "Datei missing.txt kann nicht geöffnet werden. ("?*")" ]]; }
check "-v gives the system's reason: text" reason

run '/?'
expect "/? shows the help" "0 Usage: crlf [OPTION]... [FILE]..." "$? $(head -1 "$dir/out" | tr -d '\r')"

# -r: a wildcard gives folders too; .git and a link to a folder are not
# followed.
fresh
mkdir -p .git outside
printf 'g\n' > .git/config
printf 'o\n' > outside/o.txt
ln -s ../outside sub/link
run -rv 's*'
expect "-r: status" 0 $?
expect "-r: what became of each" "skipped sub\\link (symbolic link)
converted sub\\s.txt" "$(text "$dir/err")"
expect "-r: outside and .git untouched" "6f0a 670a" "$(hex outside/o.txt) $(hex .git/config)"
run -rv .
expect "-r .: .git skipped" "skipped .\\.git (version control)" "$(text "$dir/err" | head -1)"

# -o, -k, and a file left alone.
fresh
touch -d 2020-02-02 a.txt b.txt
inode=$(stat -c '%i %Y' b.txt)
run -k -o out.txt a.txt
expect "-o -k" "0 610d0a 610a 2020-02-02" "$? $(hex out.txt) $(hex a.txt) $(date -r out.txt +%F)"
run -o a.txt a.txt
expect "-o, the same file" "2 610a" "$? $(hex a.txt)"
run -k a.txt b.txt
expect "-k in place" "0 610d0a 2020-02-02" "$? $(hex a.txt) $(date -r a.txt +%F)"
expect "an unchanged file is left alone" "$inode" "$(stat -c '%i %Y' b.txt)"

# On a console of its own, from the folder.
if command -v script > /dev/null; then
  fresh
  script -qec "cd '$dir/w' && '$wine_env' '$crlf' '*.txt'; echo \$? > '$dir/status'" /dev/null \
    < /dev/null > /dev/null 2>&1
  expect "on a console" "0 610d0a 6e0d0a" "$(cat "$dir/status") $(hex a.txt) $(hex notes.txt)"
fi

summary
