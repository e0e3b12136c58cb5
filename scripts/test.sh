#!/bin/bash
# Sets up and runs every test: the native build, the same under
# AddressSanitizer and UBSan, a bounded fuzzing run, and the Windows builds
# (x86_64 under wine64; i686, the product, under the 32-bit Wine, and
# checked statically; where this machine runs no 32-bit programs, the
# static checks only, and the run says so).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

build() {  # build DIR [CMAKE-ARGS...] [-- TARGETS...]
  local dir=build/$1 args=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S . -B "$dir" -G Ninja "${args[@]}" > /dev/null
  ninja -C "$dir" "${targets[@]}"
}
status=0
run() {  # run DESCRIPTION COMMAND...: goes on after a failure, fails at the end
  local what=$1 start=$SECONDS result=passed
  echo "=== $what"
  shift
  "$@" || { status=1; result=FAILED; }
  echo "=== $what: $result in $((SECONDS - start)) s"
}

build native
build asan -DBRANTEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
build fuzz -DCMAKE_CXX_COMPILER=clang++ -DBRANTEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -- fuzz_line_breaks
build win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
build win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run "native" ctest --test-dir build/native --output-on-failure
run "native, ASan and UBSan" ctest --test-dir build/asan --output-on-failure -E '^fuzz_'
run "fuzzing the line rules" ctest --test-dir build/fuzz --output-on-failure -R '^fuzz_line_breaks$'
run "Windows x86_64 under Wine" ctest --test-dir build/win64 --output-on-failure
if tests/wine-env.sh --loader build/win32/src/crlf/crlf.exe > /dev/null; then
  run "Windows i686 under the 32-bit Wine" ctest --test-dir build/win32 --output-on-failure
else
  echo "=== NOT RUN: Windows i686 under the 32-bit Wine (see above); only its static checks"
  run "Windows i686, static checks" ctest --test-dir build/win32 --output-on-failure -L static
fi
exit $status
