#!/bin/sh
# The programs use no instruction beyond their processor's baseline (i686:
# not even MMX or SSE; x86_64: SSE2) outside the line scans that the encoder
# chooses at run time: an inline function built for AVX that leaked out of
# a scan's source file would show here. `rep bsf` (shown as tzcnt) runs as
# bsf on older processors and is allowed. The exception tables that
# mingw-w64's i686 linker puts into .text are data, not code.
#   check-baseline.sh OBJDUMP i686|x86_64 PROGRAM...
set -eu
objdump=$1 arch=$2
shift 2
status=0
for program in "$@"; do
  found=$("$objdump" -d --no-show-raw-insn "$program" | awk -v arch="$arch" '
    /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
    fn ~ /_ZN4scan[0-9]+(Scan|Count)(Sse2|Ssse3|Avx2|Avx512)E/ || fn ~ /^<\.gcc_except_table>/ { next }
    /%[yz]mm[0-9]|%k[0-7]|\t(popcnt|lzcnt|pdep|pext|andn|blsr|blsi|blsmsk|shlx|shrx|sarx|rorx|bextr|movbe) |\tv[a-z0-9]+ .*%xmm/ ||
    (arch == "i686" && /%x?mm[0-9]/) { print fn; seen[fn] = 1 }
  ' | sort -u)
  if [ -n "$found" ]; then
    echo "$program: instructions past the baseline in:" $found
    status=1
  fi
done
exit $status
