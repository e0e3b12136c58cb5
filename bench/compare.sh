#!/usr/bin/env bash
# Times `crlf` against `cat` and unix2dos as a filter, and against unix2dos
# and a durable copy in place, on large files of four shapes, and prints the
# ratios as a Markdown table; then a tree of many small files, converted by
# `crlf -r` against unix2dos over the same files and against `crlf -r -j 1`,
# with the flushes per file; then the peak memory for a small and a large
# file and for the tree.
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
#   INPLACE=1        0 times the filters only
#   TREE=1           0 skips the tree; TREE_FILES=5000 files of
#                    TREE_SIZE=4096 bytes (LF lines) in TREE_FOLDERS=50
#                    folders; each run starts from a fresh copy of it
#   MEMORY=1         0 skips the memory check
#   BUILD=build/bench
#   CRLF=$BUILD/src/crlf/crlf   the program to time (a saved copy, say)
#   BASELINE=        another crlf (an older build, say), timed as a filter
#                    beside the first, against the same `cat`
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
inplace=${INPLACE:-1}
memory=${MEMORY:-1}
tree=${TREE:-1}
tree_files=${TREE_FILES:-5000}
tree_size=${TREE_SIZE:-4096}
tree_folders=${TREE_FOLDERS:-50}

for tool in hyperfine unix2dos /usr/bin/time cmake ninja strace; do
  command -v "$tool" >/dev/null ||
    { echo "compare.sh: $tool is missing (apt-get install hyperfine dos2unix time cmake ninja-build strace)" >&2; exit 1; }
done

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DBRANTEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j2 crlf make_shape >/dev/null
crlf=${CRLF:-$build/src/crlf/crlf}
baseline=${BASELINE:-}
make_shape=$build/bench/make_shape

# The columns of the table; each line of $results holds a shape and its
# ratios in this order.
columns=("Filter: crlf / cat")
[[ -n $baseline ]] && columns+=("Filter: baseline / cat")
columns+=("Filter: crlf / unix2dos")
[[ $inplace == 1 ]] && columns+=("In place: crlf / durable copy" "In place: crlf / unix2dos")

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
# ratio A B: A / B.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# hf ARGS...: one hyperfine comparison; its messages go to hyperfine.log,
# and are shown only when it fails. Each command runs as `sh -c COMMAND`,
# and the time of that shell stays in: taken out, as hyperfine would, it
# leaves next to nothing of a fast `cat` on a small file.
hf() {
  hyperfine -N --style basic --warmup 1 --runs "$runs" --time-unit second "$@" \
    >"$dir/hyperfine.log" 2>&1 || { cat "$dir/hyperfine.log" >&2; exit 1; }
}

for shape in $shapes; do make_file "orig-$shape" "$shape" "$size"; done

# The tree: one stream of LF lines cut into files (the last line of most
# is cut short), dealt out to the folders; made again when its settings
# change.
tree_orig=$dir/orig-tree tree_made=$dir/orig-tree.made
tree_work=$dir/work-tree
if [[ $tree == 1 && $(cat "$tree_made" 2>/dev/null) != "$tree_files $tree_size $tree_folders" ]]; then
  rm -rf "$tree_orig" "$tree_made"
  mkdir -p "$tree_orig"
  "$make_shape" lf40 $((tree_files * tree_size)) >"$dir/tree.all"
  (cd "$tree_orig" && split -a 6 -d -b "$tree_size" "$dir/tree.all" f)
  rm "$dir/tree.all"
  for ((f = 0; f < tree_folders; ++f)); do mkdir "$tree_orig/d$f"; done
  i=0
  for file in "$tree_orig"/f*; do
    mv "$file" "$tree_orig/d$((i % tree_folders))/${file##*/}.txt"
    i=$((i + 1))
  done
  echo "$tree_files $tree_size $tree_folders" >"$tree_made"
fi
tree_prepare="sh -c \"rm -rf '$tree_work' && cp -a '$tree_orig' '$tree_work' && sync\""
: >"$dir/tree-ratios.txt"

for ((round = 1; round <= rounds; ++round)); do
  for shape in $shapes; do
    orig=$dir/orig-$shape out=$dir/out work=$dir/work tmp=$dir/work.tmp
    echo "round $round/$rounds: $shape" >&2

    # Filters: standard input to a new file (the old output goes outside the
    # timing); `cat` copies the same bytes, in the kernel where it can.
    arms=(--prepare "rm -f '$out'" -n crlf "sh -c \"'$crlf' < '$orig' > '$out'\"")
    [[ -n $baseline ]] &&
      arms+=(--prepare "rm -f '$out'" -n baseline "sh -c \"'$baseline' < '$orig' > '$out'\"")
    hf --export-csv "$dir/filter.csv" "${arms[@]}" \
      --prepare "rm -f '$out'" -n cat "sh -c \"cat < '$orig' > '$out'\"" \
      --prepare "rm -f '$out'" -n unix2dos "sh -c \"unix2dos < '$orig' > '$out'\""
    rm -f "$out"
    fk=$(median "$dir/filter.csv" cat)
    line="$shape $(ratio "$(median "$dir/filter.csv" crlf)" "$fk")"
    [[ -n $baseline ]] && line+=" $(ratio "$(median "$dir/filter.csv" baseline)" "$fk")"
    line+=" $(ratio "$(median "$dir/filter.csv" crlf)" "$(median "$dir/filter.csv" unix2dos)")"

    # In place: every run starts from the original file, already on disk.
    if [[ $inplace == 1 ]]; then
      prepare="sh -c \"rm -f '$tmp'; cp '$orig' '$work' && sync '$work'\""
      hf --export-csv "$dir/inplace.csv" \
        --prepare "$prepare" -n crlf "sh -c \"'$crlf' '$work'\"" \
        --prepare "$prepare" -n unix2dos "sh -c \"unix2dos -q '$work'\"" \
        --prepare "$prepare" -n copy "sh -c \"cat '$work' > '$tmp' && sync '$tmp' && mv '$tmp' '$work'\""
      rm -f "$work" "$tmp"
      ic=$(median "$dir/inplace.csv" crlf)
      line+=" $(ratio "$ic" "$(median "$dir/inplace.csv" copy)")"
      line+=" $(ratio "$ic" "$(median "$dir/inplace.csv" unix2dos)")"
    fi
    echo "$line" >>"$results"
  done

  if [[ $tree == 1 ]]; then
    echo "round $round/$rounds: tree" >&2
    hf --export-csv "$dir/tree.csv" \
      --prepare "$tree_prepare" -n crlf "sh -c \"'$crlf' -r '$tree_work'\"" \
      --prepare "$tree_prepare" -n unix2dos \
      "sh -c \"find '$tree_work' -type f -print0 | xargs -0 unix2dos -q\"" \
      --prepare "$tree_prepare" -n crlf-j1 "sh -c \"'$crlf' -r -j 1 '$tree_work'\""
    tc=$(median "$dir/tree.csv" crlf) tu=$(median "$dir/tree.csv" unix2dos)
    tj=$(median "$dir/tree.csv" crlf-j1)
    echo "tree $(ratio "$tc" "$tu") $(ratio "$tj" "$tu") $(ratio "$tc" "$tj")" >>"$dir/tree-ratios.txt"
  fi
done
rm -rf "$tree_work"

# The median and the range of each column over the rounds: table ROWS
# FILE, where FILE holds a line of ratios for each row in each round.
table() {
  local rows=$1 file=$2 row
  for row in $rows; do
    awk -v shape="$row" '
      BEGIN { n = 0 }
      $1 == shape { for (c = 2; c <= NF; ++c) v[c, n] = $c; last = NF; ++n }
      function cell(c,   i, j, t, a) {
        for (i = 0; i < n; ++i) a[i] = v[c, i]
        for (i = 1; i < n; ++i) for (j = i; j > 0 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return sprintf("%.2f (%.2f–%.2f)", n % 2 ? a[(n - 1) / 2] : (a[n / 2 - 1] + a[n / 2]) / 2, a[0], a[n - 1])
      }
      END {
        printf "| %s", shape
        for (c = 2; c <= last; ++c) printf " | %s", cell(c)
        print " |"
      }' "$file"
  done
}

echo
echo "Ratios of median times, $((size >> 20)) MiB files, $rounds rounds of $runs runs" \
  "(median of the rounds, range in brackets; below 1 means crlf is faster):"
echo
header="| Shape |" rule="|---|"
for c in "${columns[@]}"; do header+=" $c |" rule+="---|"; done
echo "$header"
echo "$rule"
table "$shapes" "$results"
echo
echo "Shapes: lf40 = LF lines of 29 to 49 bytes (about 40 with the break); crlf40 = the same lines"
echo "with CR LF; lf1 = one-byte lines; lf10k = 10 KiB lines. Filter: \`crlf < in > out\` against"
echo "\`cat < in > out\` and \`unix2dos < in > out\`, each to a new file. In place: \`crlf FILE\`"
echo "against \`unix2dos FILE\` and against \`cat FILE > TMP; sync TMP; mv TMP FILE\`, each run from"
echo "the original file."

if [[ $tree == 1 ]]; then
  # flushes COMMAND...: the calls that flush to disk, of all threads.
  flushes() {
    rm -rf "$tree_work" && cp -a "$tree_orig" "$tree_work" && sync
    strace -f -qq -c -e trace=fsync,fdatasync,syncfs,sync_file_range -o "$dir/strace.txt" "$@"
    awk '$NF ~ /^(fsync|fdatasync|syncfs)$/ { n += $4 } END { print n + 0 }' "$dir/strace.txt"
  }
  echo
  echo "A tree of $tree_files files of $tree_size bytes in $tree_folders folders, each run on a fresh copy:"
  echo
  echo "| Shape | crlf -r / unix2dos | crlf -r -j 1 / unix2dos | crlf -r / crlf -r -j 1 |"
  echo "|---|---|---|---|"
  table tree "$dir/tree-ratios.txt"
  echo
  echo "unix2dos: \`find TREE -type f -print0 | xargs -0 unix2dos -q\`. Flushes per file:" \
    "crlf -r $(ratio "$(flushes "$crlf" -r "$tree_work")" "$tree_files")," \
    "crlf -r -j 1 $(ratio "$(flushes "$crlf" -r -j 1 "$tree_work")" "$tree_files")," \
    "unix2dos 0. Peak memory of crlf -r:" \
    "$(rm -rf "$tree_work" && cp -a "$tree_orig" "$tree_work" &&
      /usr/bin/time -v "$crlf" -r "$tree_work" 2>&1 | awk -F': ' '/Maximum resident set size/ { print $2 }') KiB."
  rm -rf "$tree_work"
fi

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
