#!/bin/bash
# The project's rules on real git work trees: what .gitattributes (as git
# check-attr tells) and .editorconfig keep as they are, in place, with -r,
# --check and --info; text=auto as git itself reads it; one git for each
# work tree, with the names on its standard input; without git.
# Usage: rules_test.sh CRLF
set -u
CRLF=$(realpath "$1")
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
fixture_git "$base"

# Every git that crlf starts is logged (its arguments, one line each) by a
# stand-in first on PATH that runs the real one.
mkdir "$base/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/git.log"\nexec %s "$@"\n' "$base" "$real_git" \
  > "$base/bin/git"
chmod +x "$base/bin/git"
export PATH="$base/bin:$PATH"

# The work tree: each file's name says what it is; every one ends its lines
# with LF (some with a lone CR, as their name says; the picture holds a NUL).
project() {
  rm -rf "$base/p" "$base/git.log" && mkdir -p "$base/p/sub" && cd "$base/p" || exit 1
  git init -q .
  cat > .gitattributes << 'END'
[attr]unix eol=lf
*.sh eol=lf
*.png binary
*.dat -text
*.u unix
*.auto text=auto
*.bat eol=crlf
*.txt text
legacy.in -crlf
input.in crlf=input
END
  printf '*.txt eol=lf\n' > sub/.gitattributes
  printf 'info.txt eol=lf\n' > .git/info/attributes
  printf 'root = true\n[*.{md,bat}]\nend_of_line = lf\n[*.mac]\nend_of_line = cr\n' > .editorconfig
  for f in run.sh pic.png raw.dat macro.u plain.auto doc.md old.mac win.bat notes.txt info.txt \
    sub/deep.txt legacy.in input.in other.c; do
    printf 'a\nb\n' > "$f"
  done
  printf '\211PNG\0\n' > pic.png  # NUL bytes: refused if it were not kept
  printf 'a\rb\n' > lonecr.auto
  printf '\001\002a\n' > control.auto
  printf 'abc\n\032' > ctrlz.auto
}
kept="skipped ./control.auto (text=auto in .gitattributes, and git takes it for binary)
skipped ./doc.md (end_of_line = lf in .editorconfig)
skipped ./info.txt (eol=lf in .gitattributes)
skipped ./input.in (crlf=input in .gitattributes)
skipped ./legacy.in (-crlf in .gitattributes)
skipped ./lonecr.auto (text=auto in .gitattributes, and git takes it for binary)
skipped ./macro.u (eol=lf in .gitattributes)
skipped ./old.mac (end_of_line = cr in .editorconfig)
skipped ./pic.png (binary in .gitattributes)
skipped ./raw.dat (-text in .gitattributes)
skipped ./run.sh (eol=lf in .gitattributes)
skipped ./sub/deep.txt (eol=lf in .gitattributes)"
converted="./.editorconfig
./.gitattributes
./ctrlz.auto
./notes.txt
./other.c
./plain.auto
./sub/.gitattributes
./win.bat"
# The files with CR LF in them now.
with_crlf() { grep -rlI --exclude-dir=.git $'\r$' . | sort; }
# Every file's bytes and time, for "changed nothing".
state() { find . -path ./.git -prune -o -type f -printf '%p %T@ ' -exec md5sum {} \; | sort; }

project
"$CRLF" -rv . > "$base/out" 2> "$base/err"
expect "-r: status" 0 $?
expect "-r: what each rule keeps" "$kept" "$(grep '^skipped' "$base/err" | grep -v '(version control)')"
expect "-r: the rest is converted" "$(sed 's/^/converted /' <<< "$converted")" \
  "$(grep '^converted' "$base/err")"
expect "-r: which files end lines with CR LF" "$converted" "$(with_crlf | grep -v lonecr)"
expect "-r: a kept file is left byte for byte" "610d620a 0102610a 610a620a" \
  "$(hex lonecr.auto) $(hex control.auto) $(hex run.sh)"
expect "one git for the work tree, the names not on its command line" \
  "-c core.fsmonitor=false check-attr --stdin -z binary text eol crlf" "$(cat "$base/git.log")"

project
before=$(state)
"$CRLF" --check -r . > "$base/out" 2> "$base/err"
expect "--check -r: status" 1 $?
expect "--check -r: names what would change, none that is kept" "$converted" "$(cat "$base/out")"
expect "--check -r: says nothing else" "" "$(cat "$base/err")"
expect "--check -r: changes nothing" "$before" "$(state)"

# Named on the command line: said even without -v; no failure.
project
"$CRLF" run.sh pic.png notes.txt > "$base/out" 2> "$base/err"
expect "named and kept: status" 0 $?
expect "named and kept: said" "skipped run.sh (eol=lf in .gitattributes)
skipped pic.png (binary in .gitattributes)" "$(cat "$base/err")"
expect "named and kept: left alone, the other converted" "610a620a 89504e47000a 610d0a620d0a" \
  "$(hex run.sh) $(hex pic.png) $(hex notes.txt)"
"$CRLF" --check run.sh > "$base/out" 2> "$base/err"
expect "named and kept, --check" "0 | skipped run.sh (eol=lf in .gitattributes)" \
  "$? $(cat "$base/out")| $(cat "$base/err")"
"$CRLF" --fail-changed run.sh 2> /dev/null
expect "named and kept, --fail-changed" 0 $?

# From elsewhere, by absolute names and through a link to a folder.
project
ln -s "$base/p/sub" "$base/link"
cd "$base"
"$CRLF" -v "$base/p/run.sh" link/deep.txt p/notes.txt 2> "$base/err"
expect "from outside the work tree" "skipped $base/p/run.sh (eol=lf in .gitattributes)
skipped link/deep.txt (eol=lf in .gitattributes)
converted p/notes.txt" "$(cat "$base/err")"
rm "$base/link"

# --no-attributes: everything converts as without rules.
project
"$CRLF" --no-attributes run.sh doc.md 2> "$base/err"
expect "--no-attributes" "0 610d0a620d0a 610d0a620d0a" "$? $(hex run.sh) $(hex doc.md)"
expect "--no-attributes asks no git" "" "$(cat "$base/git.log" 2> /dev/null)"

# --info: the counts of every file, kept ones with their rule; nothing
# changes.
project
before=$(state)
"$CRLF" --info lonecr.auto run.sh notes.txt > "$base/out" 2> "$base/err"
expect "--info with rules" "0 | \
       0       1       1  -         text    lf    lonecr.auto (text=auto in .gitattributes, and git takes it for binary)
       0       2       0  -         text    lf    run.sh (eol=lf in .gitattributes)
       0       2       0  -         text    lf    notes.txt" "$? | $(cat "$base/out")"
expect "--info changes nothing" "$before" "$(state)"

# Names that look like options or hold a line break reach git as data.
project
for f in -rf.sh --help.sh 'two words.sh' $'new\nline.sh'; do printf 'x\n' > "./$f"; done
"$CRLF" -v -- -rf.sh --help.sh 'two words.sh' $'new\nline.sh' 2> "$base/err"
expect "odd names: all kept" 4 "$(grep -c '(eol=lf in .gitattributes)' "$base/err")"
expect "odd names: untouched" "780a 780a 780a" "$(hex ./-rf.sh) $(hex ./--help.sh) $(hex 'two words.sh')"
expect "odd names: still one git" 1 "$(wc -l < "$base/git.log")"

# A work tree inside the walk has its own attributes and its own git; a
# linked work tree (.git is a file) is one too.
project
git add .gitattributes && git commit -qm attributes
git worktree add -q "$base/p/linked" 2> /dev/null
mkdir inner && (cd inner && git init -q . && printf '*.c eol=lf\n' > .gitattributes)
printf 'i\n' > inner/x.c
printf 'i\n' > inner/run.sh
rm -f "$base/git.log"
"$CRLF" -rv inner linked 2> "$base/err"
expect "a work tree of its own" "converted inner/.gitattributes
converted inner/run.sh
skipped inner/x.c (eol=lf in .gitattributes)" "$(grep inner/ "$base/err" | grep -v 'version control')"
expect "a linked work tree" "skipped linked/.git (version control)
converted linked/.gitattributes" "$(grep linked/ "$base/err")"
expect "one git for each work tree" 2 "$(wc -l < "$base/git.log")"

# Without git the files convert; -v says so once.
project
PATH=/usr/local/nothing "$CRLF" -v run.sh doc.md notes.txt 2> "$base/err"
expect "without git" "0 crlf: no git on PATH: .gitattributes are not read
converted run.sh
skipped doc.md (end_of_line = lf in .editorconfig)
converted notes.txt" "$? $(cat "$base/err")"
PATH=/usr/local/nothing "$CRLF" run.sh 2> "$base/err"
expect "without git and -v: nothing said" "" "$(cat "$base/err")"

# A git that cannot read the work tree: git says why, -v what it means.
project
rm -rf .git && mkdir .git && printf 'ref: refs/heads/main\n' > .git/HEAD
"$CRLF" -v run.sh notes.txt 2> "$base/err"
expect "git fails: the files convert" "0 610d0a620d0a 610d0a620d0a" \
  "$? $(hex run.sh) $(hex notes.txt)"
check "git fails: -v says so once" eq "$(grep -c '^crlf: git check-attr failed in' "$base/err")" 1

# text=auto as git reads it: a file is kept exactly when git takes it for
# binary (git ls-files --eol: w/-text).
project
printf '* text=auto\n' > .gitattributes
rm -f ./*.* sub/*
i=0
for content in 'a\n' 'a\r\n' 'a\rb' '\r' 'x\0y' '\033[1m\b\f\t\n' '\001\n' \
  "$(printf 'x%.0s' $(seq 127))\\001" "$(printf 'x%.0s' $(seq 128))\\001" \
  "$(printf 'x%.0s' $(seq 255))\\001\\002" "$(printf 'x%.0s' $(seq 256))\\001\\002" \
  '\177\177a\n' 'abc\032' 'abc\032\032' '\032' '' '\xff\xfea\0\n\0' '\xff\xfe'; do
  i=$((i + 1))
  printf "$content" > "f$i"
done
"$CRLF" --info f* > "$base/out"
by_crlf=$(grep -o 'f[0-9]* (text=auto' "$base/out" | sed 's/ .*//' | sort)
by_git=$(git ls-files --eol -o | grep 'w/-text' | sed 's/.*\t//' | grep '^f' | sort)
expect "text=auto: kept as git takes it for binary" "$by_git" "$by_crlf"

# .editorconfig as its own command reads it: nested files, globs, root,
# outside any work tree; crlf keeps a file exactly when end_of_line is lf
# or cr.
if command -v editorconfig > /dev/null; then
  rm -rf "$base/e" && mkdir -p "$base/e/top/lib/deep" "$base/e/top/doc" && cd "$base/e/top" || exit 1
  printf 'root = true\n[*]\nend_of_line = crlf\n[*.{sh,md}]\nend_of_line = lf\n[lib/**]\nend_of_line = cr\n' \
    > .editorconfig
  printf '[*.md]\nend_of_line = CRLF\n[x?.txt]\nend_of_line = lf\n' > doc/.editorconfig
  printf '[*]\nend_of_line = lf\n' > ../.editorconfig  # above root = true: not read
  files=(a.txt a.sh a.md lib/b.txt lib/deep/c.md doc/a.md doc/x1.txt doc/xy.txt doc/a.sh)
  for f in "${files[@]}"; do printf 'e\n' > "$f"; done
  cd doc
  theirs=$(for f in "${files[@]}"; do
    eol=$(editorconfig "$base/e/top/$f" | sed -n 's/^end_of_line=//p' | tr A-Z a-z)
    [ "$eol" = lf ] || [ "$eol" = cr ] && echo "../$f"
  done)
  ours=$("$CRLF" --check -v "${files[@]/#/../}" 2>&1 > /dev/null | sed -n 's/^skipped \(.*\) (end_of_line = .*/\1/p')
  expect ".editorconfig as editorconfig reads it" "$theirs" "$ours"

  # A walk meets folders with one and without, in turn: each file as the
  # library reads it, whatever folder was asked before.
  rm -rf "$base/e2" && mkdir -p "$base/e2/a" "$base/e2/b/deep" "$base/e2/c" && cd "$base/e2" || exit 1
  printf '[*.md]\nend_of_line = lf\n' > b/.editorconfig
  files=(a/x.md b/deep/w.md b/y.md c/z.md)
  for f in "${files[@]}"; do printf 'e\n' > "$f"; done
  theirs=$(for f in "${files[@]}"; do
    eol=$(editorconfig "$base/e2/$f" | sed -n 's/^end_of_line=//p' | tr A-Z a-z)
    [ "$eol" = lf ] || [ "$eol" = cr ] && echo "./$f"
  done)
  ours=$("$CRLF" --check -v -r . 2>&1 > /dev/null | sed -n 's/^skipped \(.*\) (end_of_line = .*/\1/p')
  expect "a walk: .editorconfig folder by folder" "$theirs" "$ours"
  expect "a walk: what the library keeps" "./b/deep/w.md
./b/y.md" "$ours"
fi

# A .editorconfig that is no file to read (a FIFO, a link to an endless
# device, a folder, a file too large) is never opened: below a regular one
# or above one that says root = true (the library opens those above too),
# it keeps .editorconfig from being read there, -v says why, and the run
# ends.
rm -rf "$base/e3" && mkdir -p "$base/e3/sub" && cd "$base/e3" || exit 1
while read -r where kind x_md note; do
  rm -rf .editorconfig sub/.editorconfig
  other=sub && [ "$where" = sub ] && other=.
  printf 'root = true\n[*.md]\nend_of_line = lf\n' > "$other/.editorconfig"
  case $kind in
    fifo) mkfifo "$where/.editorconfig" ;;
    zero) ln -s /dev/zero "$where/.editorconfig" ;;
    folder) mkdir "$where/.editorconfig" ;;
    large) printf '[*.md]\nend_of_line = lf\n' > "$where/.editorconfig" &&
      truncate -s 2M "$where/.editorconfig" ;;
  esac
  printf 'y\n' > y.md
  printf 'x\n' > sub/x.md
  "$CRLF" -v y.md sub/x.md 2> "$base/err" &
  crlf=$!
  if ! wait_for 60 eval '! kill -0 $crlf 2> /dev/null'; then
    kill $crlf
    check "$kind .editorconfig in $where: the run ends" false
  fi
  wait $crlf
  expect "$kind .editorconfig in $where: status" 0 $?
  expect "$kind .editorconfig in $where: x.md" "$x_md" "$(hex sub/x.md)"
  unfit=$base/e3/.editorconfig && [ "$where" = sub ] && unfit=$base/e3/sub/.editorconfig
  said=$(grep -cF "crlf: $unfit is " "$base/err")
  expect "$kind .editorconfig in $where: said" "$note" "$said"
done << 'END'
sub fifo 780d0a 1
sub zero 780d0a 1
sub folder 780d0a 1
sub large 780d0a 1
. fifo 780d0a 1
. zero 780d0a 1
END

summary
