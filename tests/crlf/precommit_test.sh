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
export PATH="$(dirname "$crlf"):$PATH" PRE_COMMIT_HOME="$base/cache" HOME="$base"
git() { command git -c user.name=test -c user.email=test@example.org -c init.defaultBranch=main "$@"; }

. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"
named() { grep -qx "$1" "$base/out"; }
# A project with a file to convert, a converted one, a binary one, and a
# script that its .gitattributes keeps with LF.
project() {
  rm -rf "$base/project" && mkdir "$base/project" && cd "$base/project" || exit 1
  git init -q .
  printf 'a\nb\n' > lf.txt
  printf 'c\r\n' > crlf.txt
  printf 'x\0y\n' > bin.dat
  printf '*.sh eol=lf\n' > .gitattributes
  printf 'echo\n' > run.sh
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
  check "crlf-check fails" eq $status 1
  check "crlf-check names lf.txt" named lf.txt
  check "crlf-check names no other" eq "$(grep -c '^crlf.txt\|^bin.dat\|^run.sh' "$base/out")" 0
  check "crlf-check says why run.sh is kept" grep -qx 'skipped run.sh (eol=lf in .gitattributes)' "$base/out"
  expect "crlf-check changes nothing" 610a620a "$(hex lf.txt)"

  project
  configure crlf
  pre-commit run --all-files > "$base/out" 2>&1
  status=$?
  check "crlf fails when it converted" eq $status 1
  expect "crlf converts lf.txt" 610d0a620d0a "$(hex lf.txt)"
  expect "crlf leaves bin.dat" 7800790a "$(hex bin.dat)"
  expect "crlf leaves run.sh as .gitattributes says" 6563686f0a "$(hex run.sh)"
  git add lf.txt .gitattributes
  check "crlf passes once converted" pre-commit run --all-files
  configure crlf-check
  check "crlf-check passes once converted" pre-commit run --all-files
else
  echo "no pre-commit here: the hooks' command lines"
  project
  crlf --check lf.txt crlf.txt run.sh > "$base/out" 2> /dev/null
  expect "crlf --check names lf.txt" "1 lf.txt" "$? $(cat "$base/out")"
  crlf --fail-changed lf.txt crlf.txt
  expect "crlf --fail-changed, changed" "1 610d0a620d0a" "$? $(hex lf.txt)"
  check "crlf --fail-changed, unchanged" crlf --fail-changed lf.txt crlf.txt
fi
summary
