# What the shell tests share: counting checks, and bytes in hex.
#   . tests/support/check.sh; check NAME EXPECTED ACTUAL; ...; finish
passed=0 failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# Says how many checks passed; fails when one did not.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
