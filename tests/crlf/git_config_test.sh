#!/bin/bash
# The git that crlf starts in a work tree someone else controls: nothing in
# the repository's own config (or what it includes, or a partial clone's
# remote) makes it run a program, while .gitattributes are still read; and
# over many work trees only a few gits run at a time.
# Usage: git_config_test.sh CRLF
set -u
CRLF=$(realpath "$1")
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"

# A program that leaves a mark when anything runs it.
printf '#!/bin/sh\necho "$0 $*" >> "%s/marked"\n' "$base" > "$base/mark"
chmod +x "$base/mark"
mkdir "$base/hooks"
for hook in post-index-change pre-commit post-checkout reference-transaction fsmonitor-watchman \
  pre-auto-gc post-rewrite; do
  ln -s "$base/mark" "$base/hooks/$hook"
done
printf '[core]\n\tfsmonitor = %s\n' "$base/mark" > "$base/included"
fixture_git "$base"

# A work tree whose config names the mark: $1 says how (a line of the
# table below); its repository is in .git, or elsewhere and named by a
# "gitdir:" file.
tree() {
  rm -rf "$base/t" "$base/repo.git" "$base/marked" && mkdir "$base/t" && cd "$base/t" || exit 1
  git init -q .
  printf '*.sh eol=lf\n* filter=x diff=x\n' > .gitattributes
  printf 'a\n' > a.sh
  printf 'b\n' > b.txt
  git add -A && git commit -qm files
  case $1 in
    fsmonitor) git config core.fsmonitor "$base/mark" ;;
    gitdir-file)
      git config core.fsmonitor "$base/mark"
      mv .git "$base/repo.git" && printf 'gitdir: %s\n' "$base/repo.git" > .git
      git config core.worktree "$base/t"
      ;;
    include) git config include.path "$base/included" ;;
    include-if) git config includeIf.gitdir:/.path "$base/included" ;;
    worktree-config)
      git config extensions.worktreeConfig true
      git config --worktree core.fsmonitor "$base/mark"
      ;;
    hooks) git config core.hooksPath "$base/hooks" ;;
    pager) git config core.pager "$base/mark" && git config pager.check-attr "$base/mark" ;;
    drivers)
      for key in filter.x.clean filter.x.smudge filter.x.process diff.x.textconv diff.x.command \
        core.sshCommand core.askPass credential.helper gpg.program; do
        git config "$key" "$base/mark"
      done
      ;;
  esac
  printf 'b\n' > b.txt  # a change since the index, for an fsmonitor to be asked about
}

# Each case: its name, and whether git itself, started plainly in the
# tree, runs the mark (so that the fixture is known to reach it).
while read -r how plain_runs; do
  tree "$how"
  if [ "$plain_runs" = yes ]; then
    printf 'a.sh\0' | "$real_git" check-attr --stdin -z eol > /dev/null 2>&1
    check "$how: plain git runs the program" test -s "$base/marked"
    rm -f "$base/marked"
  fi
  "$CRLF" --check -r . > /dev/null 2>&1
  "$CRLF" --info a.sh b.txt > "$base/info" 2>&1
  "$CRLF" -rv . 2> "$base/err"
  expect "$how: no program run" "" "$(cat "$base/marked" 2> /dev/null)"
  expect "$how: .gitattributes read" "skipped ./a.sh (eol=lf in .gitattributes)" \
    "$(grep a.sh "$base/err")"
  expect "$how: --info gives the rule" 1 "$(grep -c 'a.sh (eol=lf in .gitattributes)' "$base/info")"
  expect "$how: the rest converted" 620d0a "$(hex b.txt)"
done << 'END'
fsmonitor yes
gitdir-file yes
include yes
include-if yes
worktree-config yes
hooks no
pager no
drivers no
END

# A partial clone whose index holds a .gitattributes that the work tree
# lacks: git would fetch it from the remote, and a remote's URL can name
# any program (ext::, or a remote helper of the name before "::").
rm -rf "$base/server" "$base/clone"
git init -q "$base/server" && cd "$base/server" || exit 1
printf '*.sh eol=lf\n' > .gitattributes && git add -A && git commit -qm rules
git config uploadpack.allowFilter true
git clone -q --filter=blob:none --no-checkout "file://$base/server" "$base/clone" 2> /dev/null
cd "$base/clone" && git read-tree HEAD || exit 1
printf 'a\n' > a.sh
printf '#!/bin/sh\n"%s/mark"\n' "$base" > "$base/git-remote-hostile"
chmod +x "$base/git-remote-hostile"
git config protocol.ext.allow always
for url in "ext::$base/mark" "hostile::x"; do
  git config remote.origin.url "$url"
  rm -f "$base/marked"
  printf 'a.sh\0' | PATH="$base:$PATH" "$real_git" check-attr --stdin -z eol > /dev/null 2>&1
  check "partial clone, $url: plain git runs the program" test -s "$base/marked"
  rm -f "$base/marked"
  PATH="$base:$PATH" "$CRLF" -v a.sh 2> "$base/err"
  expect "partial clone, $url: no program run" "" "$(cat "$base/marked" 2> /dev/null)"
  expect "partial clone, $url: git's failure is said" 1 \
    "$(grep -c '^crlf: git check-attr failed in' "$base/err")"
done

# Many work trees: a stand-in git counts the gits alive (its own included)
# as each starts, and says when it has ended, before crlf can go on.
mkdir "$base/bin" "$base/live"
cat > "$base/bin/git" << END
#!/bin/bash
mkdir "$base/live/\$\$"
ls "$base/live" | wc -l >> "$base/alive"
"$real_git" "\$@"
status=\$?
rmdir "$base/live/\$\$"
exit \$status
END
chmod +x "$base/bin/git"
rm -rf "$base/many" && mkdir "$base/many" && cd "$base/many" || exit 1
trees=$(seq -f 'w%02g' 20)
for w in $trees; do
  mkdir "$w" && git init -q "$w" && printf '*.sh eol=lf\n' > "$w/.gitattributes"
  printf 'a\n' > "$w/a.sh"
  printf 'b\n' > "$w/b.txt"
done
bound=8
# In a walk, and named so that each work tree is asked again after all
# the others.
for how in walk named; do
  for w in $trees; do printf 'b\n' > "$w/b.txt"; done
  rm -f "$base/alive"
  if [ $how = walk ]; then
    PATH="$base/bin:$PATH" "$CRLF" -rv . 2> "$base/err"
  else
    PATH="$base/bin:$PATH" "$CRLF" -v w*/a.sh w*/b.txt 2> "$base/err"
  fi
  expect "$how: status" 0 $?
  most=$(sort -n "$base/alive" | tail -1)
  check "$how: at most $bound gits at a time ($most)" test "$most" -le $bound
  expect "$how: none left" "" "$(ls "$base/live")"
  expect "$how: every a.sh kept" 20 "$(grep -c 'a.sh (eol=lf in .gitattributes)' "$base/err")"
  expect "$how: every b.txt converted" 20 "$(for w in $trees; do hex "$w/b.txt"; echo; done |
    grep -c '^620d0a$')"
done
expect "named: a work tree asked again gets a git again" 40 "$(wc -l < "$base/alive")"

summary
