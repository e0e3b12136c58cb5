#!/bin/bash
# crlf.exe as the Windows console's users call it, under Wine, from the
# folder that holds the files: wildcards expanded by the program, bare
# relative names, /?, -r, -o, -k, -v with the system's reasons, --info, the
# project's rules (no git on Wine's PATH; a stand-in git.exe that answers as
# git check-attr does; no .editorconfig); one run on a console of its own
# (script); names that the ANSI code page cannot hold, or holds only as
# another character, beside their look-alikes, also under code page 932
# (with BRANTEL_LOCPATH, a folder that holds the locale ja_JP.UTF-8).
#   windows_console_test.sh WINE-ENV CRLF.EXE GIT-STANDIN.EXE
set -u
wine_env=$(realpath "$1") crlf=$(realpath "$2") standin=$(realpath "$3")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
# Standard error as this script reads it: UTF-8, whatever the code page,
# without the CRs.
text() { tr -d '\r' < "$1"; }

# A folder of files, the current folder of each run.
fresh() {
  rm -rf "$dir/w" && mkdir -p "$dir/w/x.txt" "$dir/w/sub" && cd "$dir/w" || exit 1
  printf 'a\n' > a.txt
  printf 'b\r\n' > b.txt
  printf 'c\n' > c.dat
  printf 'n\n' > notes.txt
  printf 's\n' > sub/s.txt
}
# RUN_ENV: NAME=VALUE words for the program's environment.
run() { env ${RUN_ENV:-} "$wine_env" "$crlf" "$@" > "$dir/out" 2> "$dir/err"; }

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
expect "-o, the same file: said" "crlf: a.txt and a.txt are the same file; without -o a file is converted in place
Try 'crlf --help'." "$(text "$dir/err")"
run -o out.txt '*.txt'
expect "-o, a wildcard of several files" "2 crlf: -o needs one FILE; *.txt names several
Try 'crlf --help'. 610a" "$? $(text "$dir/err") $(hex a.txt)"
run -k a.txt b.txt
expect "-k in place" "0 610d0a 2020-02-02" "$? $(hex a.txt) $(date -r a.txt +%F)"
expect "an unchanged file is left alone" "$inode" "$(stat -c '%i %Y' b.txt)"

# --info, as on Linux.
fresh
printf 'c\r\n\r' > mixed.txt
run --info a.txt mixed.txt
expect "--info" "0        0       1       0  -         text    lf    a.txt
       1       0       1  -         text    cr    mixed.txt" "$? $(tr -d '\r' < "$dir/out")"

# The project's rules: in a work tree without git on Wine's PATH, -v says
# so once and the files convert.
fresh
git -c init.defaultBranch=main init -q .
printf '*.sh eol=lf\n' > .gitattributes
printf 'x\n' > run.sh
printf 'u\n' > $'\xc3\xa4.sh'  # "ä.sh"
run -v run.sh a.txt
expect "no git" "0 crlf: no git on PATH: .gitattributes are not read
converted run.sh
converted a.txt" "$? $(text "$dir/err")"

# The stand-in as git.exe: started once, in the work tree's top folder, the
# names on its standard input in UTF-8.
printf 'x\n' > run.sh
printf 'a\n' > a.txt
mkdir -p "$dir/gitbin" && cp "$standin" "$dir/gitbin/git.exe"
windows() { printf 'Z:%s' "${1//\//\\}"; }
WINEPATH=$(windows "$dir/gitbin") STANDIN_LOG=$(windows "$dir/standin.log") \
  run -v run.sh a.txt $'\xc3\xa4.sh' 'sub\s.txt'
expect "with git" "0 skipped run.sh (eol=lf in .gitattributes)
converted a.txt
skipped ä.sh (eol=lf in .gitattributes)
converted sub\\s.txt" "$? $(text "$dir/err")"
expect "with git: run.sh kept" "780a" "$(hex run.sh)"
expect "with git: what the stand-in saw" "args: -c core.fsmonitor=false check-attr --stdin -z binary text eol crlf
folder: $(windows "$dir/w")
name: 72 75 6e 2e 73 68
name: 61 2e 74 78 74
name: c3 a4 2e 73 68
name: 73 75 62 2f 73 2e 74 78 74" "$(tr -d '\r' < "$dir/standin.log")"

# No .editorconfig is read by this build: -v says so once, where one is.
fresh
printf 'root = true\n[*]\nend_of_line = lf\n' > .editorconfig
run -v a.txt notes.txt
expect "no .editorconfig" "0 crlf: this build reads no .editorconfig
converted a.txt
converted notes.txt" "$? $(text "$dir/err")"

# Names the ANSI code page (1252) cannot hold, or whose characters its
# "best fit" turns into others: each beside the file that its look-alike
# names, with a wildcard that matches it alone. Named, matched and found by
# -r, each is converted under its own name; the look-alike is not.
#   name | look-alike | wildcard
names_table='Ωmega.txt|Omega.txt|Ω*
日本.txt|ab.txt|日*
＊.txt|a.txt|＊*
？.txt|x.txt|？*
＂q＂.txt|q.txt|＂*
－v.txt|-v.txt|－*
a／b.txt|b.txt|a／*
soft­hyphen.txt|softhyphen.txt|soft­*'
unicode_names() {  # the table under the current code page: NAME|LOOK-ALIKE|WILDCARD lines
  local table=$1 how
  while IFS='|' read -r name other pattern; do
    name=$(printf "$name") pattern=$(printf "$pattern")
    for how in named wildcard; do
      rm -rf "$dir/u" && mkdir -p "$dir/u/a" && cd "$dir/u" || exit 1
      printf 'n\n' > "$name"
      printf 'l\n' > "$other"
      [ $how = named ] && arg=$name || arg=$pattern
      run -v "$arg"
      expect "$name, $how" "0 converted $name 6e0d0a 6c0a" \
        "$? $(text "$dir/err") $(hex "$name") $(hex "./$other")"
    done
  done <<< "$table"
}
unicode_names "$names_table"

# -r finds every one, the look-alikes beside them too.
rm -rf "$dir/u" && mkdir -p "$dir/u" && cd "$dir/u" || exit 1
while IFS='|' read -r name other pattern; do
  name=$(printf "$name")
  printf 'n\n' > "$name"
done <<< "$names_table"
run -rv .
expect "-r: every name found" \
  "$(while IFS='|' read -r name other pattern; do printf "converted .\\\\$name\n"; done \
    <<< "$names_table" | LC_ALL=C sort)" "$(text "$dir/err" | LC_ALL=C sort)"

# Fullwidth hyphens are no option: each argument names a file.
rm -rf "$dir/u" && mkdir -p "$dir/u" && cd "$dir/u" || exit 1
printf 't\n' > two.txt
run －－help
expect "－－help is a name" "1 Datei －－help kann nicht geöffnet werden." "$? $(text "$dir/err")"
run －o evil.txt two.txt
expect "－o evil.txt: names" "1 Datei －o kann nicht geöffnet werden.
Datei evil.txt kann nicht geöffnet werden. 740d0a" "$? $(text "$dir/err") $(hex two.txt)"
expect "－o evil.txt: nothing made" "two.txt" "$(ls)"

# Code page 932: characters whose second byte is that of '\' (表 is 95 5C,
# ソ 83 5C), in a file's and a folder's name.
if [ -f "${BRANTEL_LOCPATH:-/nonexistent}/ja_JP.UTF-8/LC_CTYPE" ]; then
  RUN_ENV="LOCPATH=$BRANTEL_LOCPATH LC_ALL=ja_JP.UTF-8"
  unicode_names '表.txt|xx.txt|表*
ソ.txt|yy.txt|ソ*
表ソ.txt|a.txt|*ソ.txt'
  rm -rf "$dir/u" && mkdir -p "$dir/u/表" && cd "$dir/u" || exit 1
  printf 'n\n' > 表/ソ.txt
  run -v '表\ソ.txt' '表\*'
  expect "code page 932: a folder's name" "0 converted 表\ソ.txt
unchanged 表\ソ.txt 6e0d0a" "$? $(text "$dir/err") $(hex 表/ソ.txt)"
  RUN_ENV=
else
  echo "no locale ja_JP.UTF-8 (make-locale.sh): the code page 932 names are not checked"
fi

# On a console of its own, from the folder.
if command -v script > /dev/null; then
  fresh
  script -qec "cd '$dir/w' && '$wine_env' '$crlf' '*.txt'; echo \$? > '$dir/status'" /dev/null \
    < /dev/null > /dev/null 2>&1
  expect "on a console" "0 610d0a 6e0d0a" "$(cat "$dir/status") $(hex a.txt) $(hex notes.txt)"
  # The progress line of a long run on the console: the names it prints
  # (about 480 KB, more than a pipe holds) are not read until the console
  # shows the line (or 120 s have passed), so the run lasts until then.
  fresh
  long=$(printf 'n%.0s' $(seq 150))
  for i in $(seq 3000); do printf 'a\n' > "$long$i.txt"; done
  shown="grep -qa 'crlf: [0-9.]* [KMGi]*B, [0-9]* files' '$dir/console'"
  script -qec "cd '$dir/w' && '$wine_env' '$crlf' --check -r . |
    (for i in \$(seq 1200); do $shown && break; sleep 0.1; done; cat > /dev/null)" \
    /dev/null < /dev/null > "$dir/console" 2>&1
  check "progress on a console" sh -c "$shown"
fi

summary
