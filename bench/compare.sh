#!/usr/bin/env bash
# Times `crlf` against `cat` and unix2dos as a filter, and against unix2dos
# and a durable copy in place, on large files of four shapes, and prints the
# ratios as Markdown tables; then a tree of many small files, pinned to two
# cores and on all of them: `crlf -r` against unix2dos over the same files
# (and against `crlf -r -j 1`), `crlf --check -r` against `unix2dos -ic`,
# `crlf --info -r` against `dos2unix -i`, and the CPU time per file; the
# system calls per file of each, by kind (`strace -f -c`); trees of growing
# size for the time per file and the peak memory; then the peak memory for
# a small and a large file.
#
#   bash bench/compare.sh [DIR]
#   QUICK=1 bash bench/compare.sh      # a smoke run of every part, a minute or two
#
# DIR holds the files (default: build/bench/compare); it needs about seven
# times SIZE free, plus MEMORY_SIZE times three for the memory check, plus
# about twice the largest of LINEAR_FILES times TREE_SIZE. Settings, from
# the environment (QUICK=1 makes each default small; what is set wins):
#   SIZE=268435456   bytes per large file
#   RUNS=3           timed runs of each command per round, after WARMUP=1
#   ROUNDS=2         rounds of the whole comparison; a ratio is the median
#                    of the rounds' ratios, shown with their range
#   SHAPES="lf40 crlf40 lf1 lf10k"
#   BIG=1            0 skips the large files
#   INPLACE=1        0 times the filters only
#   TREE=1           0 skips the tree; TREE_FILES=5000 files of
#                    TREE_SIZE=4096 bytes (LF lines) in TREE_FOLDERS=50
#                    folders; each run of a conversion starts from a fresh
#                    copy of it, made outside the timing
#   CORES="2 all"    where the tree is timed: pinned to two cores
#                    (`taskset -c $PIN`, PIN=0,1) and on all of them; on a
#                    machine of two cores, pinned only
#   J1=1             0 leaves out `crlf -r -j 1` (timed on all cores only)
#   NOFLUSH=1        0 leaves out `crlf -r` with its flushes taken out
#                    (bench/NoFlush.cpp, loaded with LD_PRELOAD): what the
#                    rest of its work costs
#   SYSCALLS=1       0 skips the counts of system calls
#   LINEAR=1         0 skips the trees of LINEAR_FILES="10000 50000 100000"
#                    files, LINEAR_PER_FOLDER=100 in each folder, each timed
#                    in LINEAR_RUNS=3 runs; the time per file is given
#                    against that of the first, and the peak memory of each
#   ATTRIBUTES=0     1 lets `crlf` ask git and .editorconfig about the
#                    tree's files, as in a user's work tree; 0 passes
#                    --no-attributes (DIR lies in this project's work tree,
#                    where each run would start `git check-attr`, and
#                    `strace -f` would count git's calls too)
#   MEMORY=1         0 skips the memory check of a 1 MiB file and one of
#                    MEMORY_SIZE=1073741824 bytes
#   BUILD=build/bench
#   CRLF=$BUILD/src/crlf/crlf   the program to time (a saved copy, say)
#   BASELINE=        another crlf (an older build, say), timed as a filter
#                    beside the first, against the same `cat`
#
# Whole-process times on a shared machine are noisy: only ratios of
# commands timed side by side in one run are shown, never absolute times.
# CPU times per file, counts of system calls and peak memory hardly depend
# on what else runs, and are shown as they are.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/bench}
dir=${1:-$build/compare}
# quick DEFAULT SMALL: a setting's default, or its small one with QUICK=1.
quick() { if [[ ${QUICK:-0} == 1 ]]; then echo "$2"; else echo "$1"; fi; }
size=${SIZE:-$(quick 268435456 8388608)}
runs=${RUNS:-$(quick 3 2)}
warmup=${WARMUP:-$(quick 1 0)}
rounds=${ROUNDS:-$(quick 2 1)}
shapes=${SHAPES:-$(quick "lf40 crlf40 lf1 lf10k" lf40)}
big=${BIG:-1}
inplace=${INPLACE:-1}
memory=${MEMORY:-1}
memory_size=${MEMORY_SIZE:-$(quick 1073741824 67108864)}
tree=${TREE:-1}
tree_files=${TREE_FILES:-$(quick 5000 200)}
tree_size=${TREE_SIZE:-4096}
tree_folders=${TREE_FOLDERS:-$(quick 50 4)}
cores=${CORES:-2 all}
pin=${PIN:-0,1}
j1=${J1:-1}
noflush=${NOFLUSH:-1}
syscalls=${SYSCALLS:-1}
linear=${LINEAR:-1}
linear_files=${LINEAR_FILES:-$(quick "10000 50000 100000" "500 1000 2000")}
linear_per_folder=${LINEAR_PER_FOLDER:-100}
linear_runs=${LINEAR_RUNS:-$(quick 3 2)}
attributes=${ATTRIBUTES:-0}

for tool in hyperfine unix2dos dos2unix /usr/bin/time cmake ninja strace taskset; do
  command -v "$tool" >/dev/null ||
    { echo "compare.sh: $tool is missing (apt-get install hyperfine dos2unix time cmake ninja-build strace util-linux)" >&2; exit 1; }
done

# Where the tree is timed: "2" pinned to two cores, "all" on every core;
# on a machine of two cores, pinned only.
ncpu=$(nproc)
configs=()
for c in $cores; do
  case $c in
    2) configs+=(2) ;;
    all) ((ncpu > 2)) || [[ " $cores " != *" 2 "* ]] && configs+=(all) ;;
    *) echo "compare.sh: CORES takes 2 and all" >&2; exit 2 ;;
  esac
done
# label CONFIG: its row in the tables. pinned CONFIG: the prefix of its commands.
label() { if [[ $1 == 2 ]]; then echo 2-cores; else echo "all-$ncpu-cores"; fi; }
pinned() { if [[ $1 == 2 ]]; then echo "taskset -c $pin "; fi; }

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DBRANTEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j2 crlf make_shape no_flush >/dev/null
crlf=${CRLF:-$build/src/crlf/crlf}
baseline=${BASELINE:-}
make_shape=$build/bench/make_shape
no_flush=$build/bench/libno_flush.so
# What every run of crlf over a tree is given besides the tree.
rules=""
[[ $attributes == 1 ]] || rules="--no-attributes "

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
# cpu FILE.csv NAME: its mean user plus system time.
cpu() { awk -F, -v name="$2" '$1 == name { print $5 + $6 }' "$1"; }
# ratio A B: A / B.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
# micro SECONDS N: microseconds for each of N.
micro() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.4f", s * 1e6 / n }'; }

# hf ARGS...: one hyperfine comparison; its messages go to hyperfine.log,
# and are shown only when it fails. Each command runs as `sh -c COMMAND`,
# and the time of that shell stays in: taken out, as hyperfine would, it
# leaves next to nothing of a fast `cat` on a small file. HF_RUNS and
# HF_WARMUP, where set, stand in for RUNS and WARMUP.
hf() {
  hyperfine -N --style basic --warmup "${HF_WARMUP:-$warmup}" --runs "${HF_RUNS:-$runs}" \
    --time-unit second "$@" >"$dir/hyperfine.log" 2>&1 || { cat "$dir/hyperfine.log" >&2; exit 1; }
}

# peak COMMAND...: the maximum resident set size in KiB; a status above 1
# (with --check, 1 says a file would change) fails.
peak() {
  local out
  out=$(/usr/bin/time -v "$@" 2>&1 >/dev/null) || true
  awk -F': ' '/Exit status/ { s = $2 } /Maximum resident set size/ { k = $2 }
    END { if (s > 1) { print "compare.sh: failed: " s > "/dev/stderr"; exit 1 } print k }' <<<"$out"
}

# progress TEXT: where the run is, and the seconds since it began.
progress() { echo "compare.sh: ${SECONDS}s: $*" >&2; }

# The median and the range of each column over the rounds: table ROWS
# FILE, where FILE holds a line of values for each row in each round; a
# value "-" is a column that row has not got.
table() {
  local rows=$1 file=$2 row
  for row in $rows; do
    awk -v shape="$row" '
      BEGIN { n = 0 }
      $1 == shape { for (c = 2; c <= NF; ++c) v[c, n] = $c; last = NF; ++n }
      function cell(c,   i, j, t, a) {
        if (v[c, 0] == "-") return "–"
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

# make_tree DIR FILES SIZE FOLDERS: one stream of LF lines cut into FILES
# files of SIZE bytes (the last line of most is cut short), the next
# FILES / FOLDERS of them in each folder; made again when its settings
# change.
make_tree() {
  local tree=$1 files=$2 size=$3 folders=$4 f from to sub
  [[ $(cat "$tree.made" 2>/dev/null) == "$files $size $folders" ]] && return
  rm -rf "$tree" "$tree.made"
  mkdir -p "$tree"
  "$make_shape" lf40 $((files * size)) >"$tree.all"
  for ((f = 0; f < folders; ++f)); do
    from=$((f * files / folders)) to=$(((f + 1) * files / folders)) sub=$tree/$(printf 'd%05d' "$f")
    mkdir "$sub"
    ((to > from)) || continue
    dd if="$tree.all" bs=1M iflag=skip_bytes,count_bytes skip=$((from * size)) \
      count=$(((to - from) * size)) status=none |
      split -a 6 --numeric-suffixes="$from" -b "$size" --additional-suffix=.txt - "$sub/f"
  done
  rm "$tree.all"
  echo "$files $size $folders" >"$tree.made"
}

if [[ $big == 1 ]]; then
  for shape in $shapes; do make_file "orig-$shape" "$shape" "$size"; done
  for ((round = 1; round <= rounds; ++round)); do
    for shape in $shapes; do
      orig=$dir/orig-$shape out=$dir/out work=$dir/work tmp=$dir/work.tmp
      progress "round $round/$rounds: $shape"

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
  done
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
fi

tree_orig=$dir/orig-tree tree_work=$dir/work-tree
# fresh TREE: a command that makes the work tree a fresh copy of TREE, on disk.
fresh() { echo "sh -c \"rm -rf '$tree_work' && cp -a '$1' '$tree_work' && sync\""; }

if [[ $tree == 1 ]]; then
  make_tree "$tree_orig" "$tree_files" "$tree_size" "$tree_folders"
  tree_prepare=$(fresh "$tree_orig")
  : >"$dir/tree-ratios.txt"
  rows=""
  for ((round = 1; round <= rounds; ++round)); do
    for config in "${configs[@]}"; do
      progress "round $round/$rounds: tree, $(label "$config")"
      pre=$(pinned "$config")
      # -j 1 once, where the last of the configurations runs.
      with_j1=0
      [[ $j1 == 1 && $config == "${configs[-1]}" ]] && with_j1=1
      arms=(--prepare "$tree_prepare" -n crlf "${pre}sh -c \"'$crlf' ${rules}-r '$tree_work'\""
        --prepare "$tree_prepare" -n unix2dos
        "${pre}sh -c \"find '$tree_work' -type f -print0 | xargs -0 unix2dos -q\"")
      ((with_j1)) &&
        arms+=(--prepare "$tree_prepare" -n crlf-j1 "${pre}sh -c \"'$crlf' ${rules}-r -j 1 '$tree_work'\"")
      [[ $noflush == 1 ]] &&
        arms+=(--prepare "$tree_prepare" -n crlf-noflush
          "${pre}sh -c \"LD_PRELOAD='$no_flush' '$crlf' ${rules}-r '$tree_work'\"")
      hf --export-csv "$dir/tree.csv" "${arms[@]}"
      # Reading only: over the original tree, which stays as it is; --check
      # says 1 when a file would change.
      hf --export-csv "$dir/read.csv" \
        -n check "${pre}sh -c \"'$crlf' ${rules}--check -r '$tree_orig' >/dev/null; test \\\$? -le 1\"" \
        -n unix2dos-ic "${pre}sh -c \"find '$tree_orig' -type f -print0 | xargs -0 unix2dos -ic >/dev/null\"" \
        -n info "${pre}sh -c \"'$crlf' ${rules}--info -r '$tree_orig' >/dev/null\"" \
        -n dos2unix-i "${pre}sh -c \"find '$tree_orig' -type f -print0 | xargs -0 dos2unix -i >/dev/null\""
      tc=$(median "$dir/tree.csv" crlf) tu=$(median "$dir/tree.csv" unix2dos)
      line="$(label "$config") $(ratio "$tc" "$tu")"
      if ((with_j1)); then
        tj=$(median "$dir/tree.csv" crlf-j1)
        line+=" $(ratio "$tj" "$tu") $(ratio "$tc" "$tj")"
      else
        line+=" - -"
      fi
      line+=" $(ratio "$(median "$dir/read.csv" check)" "$(median "$dir/read.csv" unix2dos-ic)")"
      line+=" $(ratio "$(median "$dir/read.csv" info)" "$(median "$dir/read.csv" dos2unix-i)")"
      cc=$(cpu "$dir/tree.csv" crlf) cu=$(cpu "$dir/tree.csv" unix2dos)
      line+=" $(micro "$cc" "$tree_files") $(micro "$cu" "$tree_files") $(ratio "$cc" "$cu")"
      line+=" $(ratio "$(cpu "$dir/read.csv" check)" "$(cpu "$dir/read.csv" unix2dos-ic)")"
      line+=" $(ratio "$(cpu "$dir/read.csv" info)" "$(cpu "$dir/read.csv" dos2unix-i)")"
      if [[ $noflush == 1 ]]; then
        line+=" $(ratio "$(median "$dir/tree.csv" crlf-noflush)" "$tu")"
        line+=" $(ratio "$(cpu "$dir/tree.csv" crlf-noflush)" "$cu")"
      else
        line+=" - -"
      fi
      echo "$line" >>"$dir/tree-ratios.txt"
      [[ $round == 1 ]] && rows+=" $(label "$config")"
    done
  done
  rm -rf "$tree_work"

  echo
  echo "A tree of $tree_files files of $tree_size bytes in $tree_folders folders, $rounds rounds of $runs runs" \
    "(median of the rounds, range in brackets; below 1 means crlf is faster):"
  echo
  echo "| Cores | crlf -r / unix2dos | crlf -r -j 1 / unix2dos | crlf -r / crlf -r -j 1" \
    "| crlf --check -r / unix2dos -ic | crlf --info -r / dos2unix -i" \
    "| CPU per file, µs: crlf -r | unix2dos | CPU: crlf -r / unix2dos" \
    "| CPU: --check -r / unix2dos -ic | CPU: --info -r / dos2unix -i" \
    "| crlf -r, no flushes / unix2dos | CPU: crlf -r, no flushes / unix2dos |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  table "$rows" "$dir/tree-ratios.txt"
  echo
  echo "2-cores: each command under \`taskset -c $pin\`. unix2dos: \`find TREE -type f -print0 | xargs -0"
  echo "unix2dos -q\` on a fresh copy of the tree, as each \`crlf -r\` (\`cp -a\`, then \`sync\`, outside"
  echo "the timing); \`unix2dos -ic\` and \`dos2unix -i\` the same way over the original tree, which"
  echo "\`crlf --check -r\` and \`crlf --info -r\` read too. CPU: user and system time of the whole"
  echo "process tree (find, xargs and the shell included), the mean of the runs.${rules:+ crlf ran with ${rules}(ATTRIBUTES=0).}"
  echo "No flushes: the same \`crlf -r\` with every flush to disk made to do nothing (bench/NoFlush.cpp),"
  echo "for the measure only."

  progress "flushes and peak memory of the tree"
  # flushes COMMAND...: the calls that flush to disk, of all threads.
  flushes() {
    rm -rf "$tree_work" && cp -a "$tree_orig" "$tree_work" && sync
    strace -f -qq -c -e trace=fsync,fdatasync,syncfs,sync_file_range -o "$dir/strace.txt" "$@"
    awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range)$/ { n += $4 } END { print n + 0 }' "$dir/strace.txt"
  }
  echo
  line="Flushes per file: crlf -r $(ratio "$(flushes "$crlf" $rules -r "$tree_work")" "$tree_files")"
  [[ $j1 == 1 ]] &&
    line+=", crlf -r -j 1 $(ratio "$(flushes "$crlf" $rules -r -j 1 "$tree_work")" "$tree_files")"
  rm -rf "$tree_work" && cp -a "$tree_orig" "$tree_work"
  echo "$line, unix2dos 0. Peak memory of crlf -r: $(peak "$crlf" $rules -r "$tree_work") KiB."
  rm -rf "$tree_work"
fi

if [[ $tree == 1 && $syscalls == 1 ]]; then
  progress "system calls"
  # count NAME COMMAND: strace -f -c of the shell command, all threads and
  # children, into strace-NAME.txt.
  count() {
    strace -f -qq -c -o "$dir/strace-$1.txt" sh -c "$2" >/dev/null
  }
  copy() { rm -rf "$tree_work" && cp -a "$tree_orig" "$tree_work" && sync; }
  copy && count crlf "'$crlf' $rules-r '$tree_work'"
  copy && count unix2dos "find '$tree_work' -type f -print0 | xargs -0 unix2dos -q"
  count check "'$crlf' $rules--check -r '$tree_orig'; test \$? -le 1"
  count unix2dos-ic "find '$tree_orig' -type f -print0 | xargs -0 unix2dos -ic"
  count info "'$crlf' $rules--info -r '$tree_orig'"
  count dos2unix-i "find '$tree_orig' -type f -print0 | xargs -0 dos2unix -i"
  rm -rf "$tree_work"
  echo
  echo "System calls per file (\`strace -f -c\`, every thread and child process; the calls of"
  echo "each kind over the $tree_files files):"
  echo
  echo "| Call | crlf -r | unix2dos -q | crlf --check -r | unix2dos -ic | crlf --info -r | dos2unix -i |"
  echo "|---|---|---|---|---|---|---|"
  # The kinds by their count in crlf -r, then the totals: all, all but the
  # threads' waits (futex), the flushes, and all but both.
  awk -v n="$tree_files" '
    FNR == 1 { ++f }
    $1 ~ /^[0-9.]+$/ && $NF != "total" { c[$NF, f] = $4; seen[$NF] = 1 }
    END {
      m = 0
      for (k in seen) { keys[m++] = k }
      for (i = 1; i < m; ++i) for (j = i; j > 0 && c[keys[j - 1], 1] + 0 < c[keys[j], 1] + 0; --j) { t = keys[j]; keys[j] = keys[j - 1]; keys[j - 1] = t }
      for (i = 0; i < m; ++i) {
        k = keys[i]; big = 0
        for (g = 1; g <= f; ++g) if (c[k, g] / n >= 0.01) big = 1
        if (!big) continue
        printf "| %s", k
        for (g = 1; g <= f; ++g) printf " | %.2f", c[k, g] / n
        print " |"
      }
      split("all,all but futex,flushes,all but futex and flushes", names, ",")
      for (r = 1; r <= 4; ++r) {
        printf "| **%s**", names[r]
        for (g = 1; g <= f; ++g) {
          s = 0
          for (k in seen) {
            flush = k ~ /^(fsync|fdatasync|syncfs|sync_file_range)$/
            if (r == 1 || (r == 2 && k != "futex") || (r == 3 && flush) || (r == 4 && k != "futex" && !flush)) s += c[k, g]
          }
          printf " | **%.2f**", s / n
        }
        print " |"
      }
    }' "$dir/strace-crlf.txt" "$dir/strace-unix2dos.txt" "$dir/strace-check.txt" \
    "$dir/strace-unix2dos-ic.txt" "$dir/strace-info.txt" "$dir/strace-dos2unix-i.txt"
  echo
  echo "Kinds below 0.01 per file in every column are left out (the start of the process and its"
  echo "threads); the totals count them. The tables as strace gives them: $dir/strace-*.txt."
fi

if [[ $linear == 1 ]]; then
  # One tree of the largest count; each count's work tree is a copy of
  # its first folders, so that the folders stay the same size.
  most=0
  for n in $linear_files; do ((n > most)) && most=$n; done
  lin_orig=$dir/orig-linear
  make_tree "$lin_orig" "$most" "$tree_size" $(((most + linear_per_folder - 1) / linear_per_folder))
  # subset N: a command that makes the work tree a copy of the first
  # folders of the large tree, N files in all.
  subset() {
    local k=$(((${1} + linear_per_folder - 1) / linear_per_folder))
    echo "sh -c \"rm -rf '$tree_work' && mkdir '$tree_work' && cd '$lin_orig' && ls | head -n $k | xargs cp -a -t '$tree_work' && sync\""
  }
  : >"$dir/linear.txt"
  for config in "${configs[@]}"; do
    pre=$(pinned "$config")
    for n in $linear_files; do
      progress "$n files, $(label "$config")"
      HF_RUNS=$linear_runs HF_WARMUP=0 hf --export-csv "$dir/linear.csv" \
        --prepare "$(subset "$n")" -n crlf "${pre}sh -c \"'$crlf' ${rules}-r '$tree_work'\""
      tr=$(median "$dir/linear.csv" crlf)
      # The copy as it is now, LF again, for reading.
      eval "$(subset "$n")"
      HF_RUNS=$linear_runs hf --export-csv "$dir/linear.csv" \
        -n check "${pre}sh -c \"'$crlf' ${rules}--check -r '$tree_work' >/dev/null; test \\\$? -le 1\""
      tk=$(median "$dir/linear.csv" check)
      echo "$(label "$config") $n $tr $tk" >>"$dir/linear.txt"
    done
  done
  echo
  echo "Time per file against a tree of $(echo $linear_files | cut -d' ' -f1) files ($linear_per_folder files" \
    "of $tree_size bytes in each folder; the median of $linear_runs runs; 1 is linear):"
  echo
  echo "| Cores | Files | crlf -r | crlf --check -r |"
  echo "|---|---|---|---|"
  awk '
    !($1 in r) { r[$1] = $3 / $2; k[$1] = $4 / $2 }
    { printf "| %s | %d | %.2f | %.2f |\n", $1, $2, ($3 / $2) / r[$1], ($4 / $2) / k[$1] }' "$dir/linear.txt"
  echo
  echo "Peak memory (maximum resident set, on all cores):"
  echo
  echo "| Files | crlf -r | crlf --check -r | crlf --info -r |"
  echo "|---|---|---|---|"
  over=""
  for n in $linear_files; do
    progress "peak memory, $n files"
    eval "$(subset "$n")"
    kc=$(peak "$crlf" $rules --check -r "$tree_work")
    ki=$(peak "$crlf" $rules --info -r "$tree_work")
    kr=$(peak "$crlf" $rules -r "$tree_work")
    printf '| %d | %d KiB | %d KiB | %d KiB |\n' "$n" "$kr" "$kc" "$ki"
    for k in $kr $kc $ki; do ((k <= 16384)) || { over+=" $n"; break; }; done
  done
  [[ -z $over ]] || { echo; echo "Above 16 MiB with$over files."; }
  rm -rf "$tree_work"
fi

if [[ $memory == 1 ]]; then
  progress "peak memory of a small and a large file"
  make_file mem-small lf40 $((1 << 20))
  make_file mem-large lf40 "$memory_size"
  echo
  echo "| Peak memory (max. resident set) | 1 MiB file | $((memory_size >> 20)) MiB file | Difference |"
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
