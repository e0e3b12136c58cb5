#!/usr/bin/env bash
# Times `crlf` against unix2dos and against a durable copy on large files of
# four shapes, and prints the ratios as a Markdown table; then the peak
# memory for a small and a large file.
#
#   bash bench/compare.sh [DIR]
#
# DIR holds the files (default: build/bench/compare); it needs about seven
# times SIZE free, plus 3 GiB for the memory check. Settings, from the
# environment:
#   SIZE=268435456   bytes per file
#   RUNS=5           timed runs of each command per round
#   ROUNDS=3         rounds of the whole comparison; a ratio is the median
#                    of the rounds' ratios, shown with their range
#   SHAPES="lf40 crlf40 lf1 lf10k"
#   MEMORY=1         0 skips the memory check
#   BUILD=build/bench
#   CRLF=$BUILD/src/crlf/crlf   the program to time (a saved copy, say)
#
# Whole-process times on a shared machine are noisy: only ratios of
# commands timed side by side in one run are shown, never absolute times.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/bench}
dir=${1:-$build/compare}
size=${SIZE:-268435456}
runs=${RUNS:-5}
rounds=${ROUNDS:-3}
shapes=${SHAPES:-lf40 crlf40 lf1 lf10k}
memory=${MEMORY:-1}

for tool in hyperfine unix2dos /usr/bin/time cmake ninja; do
  command -v "$tool" >/dev/null ||
    { echo "compare.sh: $tool is missing (apt-get install hyperfine dos2unix time cmake ninja-build)" >&2; exit 1; }
done

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DBRANTEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j2 crlf make_shape >/dev/null
crlf=${CRLF:-$build/src/crlf/crlf}
make_shape=$build/bench/make_shape

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
results=$dir/ratios.txt
: >"$results"

# make_file NAME SHAPE SIZE: the file, made again only when its size is wrong.
make_file() {
  local file=$dir/$1
  if [[ ! -f $file || $(stat -c %s "$file") != "$3" ]]; then
    "$make_shape" "$2" "$3" >"$file.new" && mv "$file.new" "$file"
  fi
}

# median FILE.csv NAME: the median time of one command in hyperfine's CSV.
median() { awk -F, -v name="$2" '$1 == name { print $4 }' "$1"; }

# hf ARGS...: one hyperfine comparison; its messages go to hyperfine.log,
# and are shown only when it fails.
hf() {
  hyperfine --style basic --warmup 1 --runs "$runs" --time-unit second "$@" >"$dir/hyperfine.log" 2>&1 ||
    { cat "$dir/hyperfine.log" >&2; exit 1; }
}

for shape in $shapes; do make_file "orig-$shape" "$shape" "$size"; done

for ((round = 1; round <= rounds; ++round)); do
  for shape in $shapes; do
    orig=$dir/orig-$shape out=$dir/out work=$dir/work tmp=$dir/work.tmp
    echo "round $round/$rounds: $shape" >&2

    # Filters: standard input to a file; the old output goes outside the timing.
    hf --export-csv "$dir/filter.csv" \
      --prepare "rm -f '$out'" -n crlf "'$crlf' < '$orig' > '$out'" \
      --prepare "rm -f '$out'" -n unix2dos "unix2dos < '$orig' > '$out'"
    rm -f "$out"

    # In place: every run starts from the original file, already on disk.
    prepare="rm -f '$tmp'; cp '$orig' '$work' && sync '$work'"
    hf --export-csv "$dir/inplace.csv" \
      --prepare "$prepare" -n crlf "'$crlf' '$work'" \
      --prepare "$prepare" -n unix2dos "unix2dos -q '$work'" \
      --prepare "$prepare" -n copy "cat '$work' > '$tmp' && sync '$tmp' && mv '$tmp' '$work'"
    rm -f "$work" "$tmp"

    awk -v shape="$shape" -v fc="$(median "$dir/filter.csv" crlf)" \
      -v fu="$(median "$dir/filter.csv" unix2dos)" -v ic="$(median "$dir/inplace.csv" crlf)" \
      -v iu="$(median "$dir/inplace.csv" unix2dos)" -v ik="$(median "$dir/inplace.csv" copy)" \
      'BEGIN { printf "%s %.4f %.4f %.4f\n", shape, fc / fu, ic / ik, ic / iu }' >>"$results"
  done
done

# The median and the range of each column over the rounds.
echo
echo "Ratios of median times, $((size >> 20)) MiB files, $rounds rounds of $runs runs" \
  "(median of the rounds, range in brackets; below 1 means crlf is faster):"
echo
echo "| Shape | Filter: crlf / unix2dos | In place: crlf / durable copy | In place: crlf / unix2dos |"
echo "|---|---|---|---|"
for shape in $shapes; do
  awk -v shape="$shape" '
    BEGIN { n = 0 }
    $1 == shape { for (c = 2; c <= 4; ++c) v[c, n] = $c; ++n }
    function cell(c,   i, j, t, a) {
      for (i = 0; i < n; ++i) a[i] = v[c, i]
      for (i = 1; i < n; ++i) for (j = i; j > 0 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return sprintf("%.2f (%.2f–%.2f)", n % 2 ? a[(n - 1) / 2] : (a[n / 2 - 1] + a[n / 2]) / 2, a[0], a[n - 1])
    }
    END { printf "| %s | %s | %s | %s |\n", shape, cell(2), cell(3), cell(4) }' "$results"
done
echo
echo "Shapes: lf40 = LF lines of 29 to 49 bytes (about 40 with the break); crlf40 = the same lines"
echo "with CR LF; lf1 = one-byte lines; lf10k = 10 KiB lines. Filter: \`crlf < in > out\` against"
echo "\`unix2dos < in > out\`. In place: \`crlf FILE\` against \`unix2dos FILE\` and against"
echo "\`cat FILE > TMP; sync TMP; mv TMP FILE\`, each run from the original file."

if [[ $memory == 1 ]]; then
  make_file mem-small lf40 $((1 << 20))
  make_file mem-large lf40 $((1 << 30))
  # peak COMMAND...: the maximum resident set size in KiB.
  peak() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
  }
  echo
  echo "| Peak memory (max. resident set) | 1 MiB file | 1 GiB file | Difference |"
  echo "|---|---|---|---|"
  declare -A kib
  status=0
  for mode in filter "in place"; do
    for s in small large; do
      if [[ $mode == filter ]]; then
        kib[$s]=$(peak sh -c "exec '$crlf' < '$dir/mem-$s' > '$dir/out'")
      else
        cp "$dir/mem-$s" "$dir/work"
        kib[$s]=$(peak "$crlf" "$dir/work")
      fi
      rm -f "$dir/out" "$dir/work"
    done
    diff=$((kib[large] - kib[small]))
    printf '| %s | %d KiB | %d KiB | %+d KiB |\n' "$mode" "${kib[small]}" "${kib[large]}" "$diff"
    if ((diff > 2048 || diff < -2048)); then status=1; fi
  done
  if ((status)); then echo; echo "Peak memory differs by more than 2 MiB." >&2; exit 1; fi
fi
