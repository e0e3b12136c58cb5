#!/bin/bash
# The hooks of .pre-commit-hooks.yaml run by pre-commit itself, offline: a
# project takes them from a repository holding the hooks file, as users
# take them from Brantel's. Without pre-commit, the same command lines.
# Usage: precommit_test.sh SOURCE-FOLDER CRLF
set -u
source_dir=$(realpath "$1")
crlf=$(realpath "$2")
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
failed=0
export PATH="$(dirname "$crlf"):$PATH" PRE_COMMIT_HOME="$base/cache" HOME="$base"
git() { command git -c user.name=test -c user.email=test@example.org -c init.defaultBranch=main "$@"; }

fail() {
  echo "FAIL $*"
  failed=1
}

hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# A project with a file to convert, a converted one and a binary one.
project() {
  rm -rf "$base/project" && mkdir "$base/project" && cd "$base/project" || exit 1
  git init -q .
  printf 'a\nb\n' > lf.txt
  printf 'c\r\n' > crlf.txt
  printf 'x\0y\n' > bin.dat
}

if command -v pre-commit > /dev/null; then
  mkdir "$base/hooks" && cd "$base/hooks" && git init -q . || exit 1
  cp "$source_dir/.pre-commit-hooks.yaml" .
  git add . && git commit -qm hooks
  rev=$(git rev-parse HEAD)
  configure() {  # configure HOOK-ID
    printf 'repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: %s\n' "$base/hooks" "$rev" \
      "$1" > .pre-commit-config.yaml
    crlf .pre-commit-config.yaml  # the project's own files end lines with CR LF too
    git add .
  }

  project
  configure crlf-check
  pre-commit run --all-files > "$base/out" 2>&1
  status=$?
  [ $status -eq 1 ] || fail "crlf-check: status $status, expected 1: $(cat "$base/out")"
  grep -qx 'lf.txt' "$base/out" || fail "crlf-check names lf.txt: $(cat "$base/out")"
  grep -q 'crlf.txt\|bin.dat' "$base/out" && fail "crlf-check names more: $(cat "$base/out")"
  [ "$(hex lf.txt)" = 610a620a ] || fail "crlf-check changed lf.txt"

  project
  configure crlf
  pre-commit run --all-files > "$base/out" 2>&1
  status=$?
  [ $status -eq 1 ] || fail "crlf: status $status, expected 1: $(cat "$base/out")"
  [ "$(hex lf.txt)" = 610d0a620d0a ] || fail "crlf did not convert lf.txt"
  [ "$(hex bin.dat)" = 7800790a ] || fail "crlf changed bin.dat"
  git add lf.txt
  pre-commit run --all-files > "$base/out" 2>&1 || fail "crlf, converted: $(cat "$base/out")"
  configure crlf-check
  pre-commit run --all-files > "$base/out" 2>&1 || fail "crlf-check, converted: $(cat "$base/out")"
  [ $failed -eq 0 ] && echo "pre-commit: the check and the fix hook as pre-commit expects them"
else
  echo "no pre-commit here: the hooks' command lines"
  project
  crlf --check lf.txt crlf.txt > "$base/out"
  [ "$? $(cat "$base/out")" = "1 lf.txt" ] || fail "crlf --check: $(cat "$base/out")"
  crlf --fail-changed lf.txt crlf.txt
  [ "$? $(hex lf.txt)" = "1 610d0a620d0a" ] || fail "crlf --fail-changed, changed"
  crlf --fail-changed lf.txt crlf.txt || fail "crlf --fail-changed, unchanged"
fi
exit $failed
