#!/bin/bash
# The README's build of crlf alone: it looks for neither Qt nor GoogleTest.
# An install from it into an empty prefix, configured but not built, stops
# before the first file; once built, the same install puts crlf, its manual
# page and the documents in place.
#   install_test.sh SOURCE_DIR WORK
set -u
src=$1 work=$2
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
rm -rf "$work"
cmake -S "$src" -B "$work/build" -G Ninja -DBRANTEL_QT=OFF -DBRANTEL_TESTS=OFF > "$work.log" 2>&1 ||
  { cat "$work.log"; exit 1; }
check "crlf alone looks for neither Qt nor GoogleTest" \
  sh -c "! grep -E '^(Qt6|GTest)_DIR:' '$work/build/CMakeCache.txt'"
check "an install before the build fails" \
  sh -c "! cmake --install '$work/build' --prefix '$work/early' > '$work/early.log' 2>&1"
check "... and copies nothing" test ! -e "$work/early"
says() { tr -s ' \n' ' ' < "$work/early.log" | grep -qF "$1"; }
check "... and says to build first" says "is not built yet, so nothing is installed: cmake --build $work/build first"
check "the build" sh -c "cmake --build '$work/build' >> '$work.log' 2>&1"
check "the install after it" sh -c "cmake --install '$work/build' --prefix '$work/prefix' >> '$work.log' 2>&1"
for f in bin/crlf share/man/man1/crlf.1.gz share/doc/brantel/copyright share/doc/brantel/changelog.gz; do
  check "installs $f" test -s "$work/prefix/$f"
done
check "crlf alone has no strip to install" test ! -e "$work/prefix/bin/Brantel"
echo "$failures failed"
[ $failures = 0 ]
