#!/usr/bin/env bash
# Builds the programs in Release, generates the workloads into a temporary folder, runs every
# case several times and prints a table of medians and ratios (Markdown). The reference of
# each ratio is measured in the same run. Nothing here decides whether the test suite passes.
#
#   bench/run.sh [RUNS]     RUNS per case, default 5
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$root/build/release
quilmo=$bin/quilmo/quilmo
generate=$bin/bench/generate
literal=$bin/bench/literal
measure=$bin/bench/measure

work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_input NAME WORKLOAD N M [calm]: a directory NAME holding quilmo.in
make_input() {
  mkdir -p "$work/$1"
  "$generate" "$2" "$3" "$4" 20261222 ${5:-} >"$work/$1/quilmo.in"
}

# timed NAME PROGRAM [ARGS...]: runs it $runs times in $work/NAME; sets seconds (median) and
# peak_kib (largest of the runs). times=N before it runs it N times instead; input=FILE
# gives it FILE as standard input.
timed() {
  local dir=$work/$1 count=${times:-$runs}
  shift
  local results from=()
  [ -n "${input:-}" ] && from=(-i "$input")
  results=$(for ((r = 0; r < count; ++r)); do "$measure" "${from[@]}" "$dir" "$@"; done)
  seconds=$(sort -g -k1,1 <<<"$results" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  peak_kib=$(sort -g -k2,2 <<<"$results" | tail -n 1 | awk '{ print $2 }')
}

# Fails the benchmark when two reports differ: a fast wrong answer is no result.
same_report() {
  cmp -s "$work/$1/quilmo.out" "$work/$2/quilmo.out" || { echo "reports of $1 and $2 differ" >&2; exit 1; }
}

megabytes() { awk -v b="$(stat -c %s "$work/$1/quilmo.in")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"); }

# Case 1: shifts of n steps each, against the literal step loop.
make_input case1 shifts 100000 100000
cp -r "$work/case1" "$work/case1-literal"
timed case1 "$quilmo"
ours=$seconds
times=$((runs < 3 ? runs : 3)) timed case1-literal "$literal" # seconds each
same_report case1 case1-literal
row 1 "n = m = 10^5, shift x ≥ n / report" "$(megabytes case1) MB" "$(ms "$ours")" \
  "literal $(ms "$seconds")" "literal / ours = $(ratio "$seconds" "$ours")" "≥ 300"

# Case 2: the same mix at 10^6, against the same bytes without shifts; then 10^7 whole.
make_input case2 shifts 1000000 1000000
make_input case2-calm shifts 1000000 1000000 calm
timed case2 "$quilmo"
ours=$seconds
case2_kib=$peak_kib
timed case2-calm "$quilmo"
row 2 "n = m = 10^6, shift x ≥ n / report" "$(megabytes case2) MB" "$(ms "$ours")" \
  "kind 1 → 3: $(ms "$seconds")" "ours / no shifts = $(ratio "$ours" "$seconds")" "≤ 3"

rm -rf "$work/case2-calm"

# Not a goal of its own: shifts that land inside the sequence rather than at its end.
make_input mixed mixed 1000000 1000000
make_input mixed-calm mixed 1000000 1000000 calm
timed mixed "$quilmo"
ours=$seconds
timed mixed-calm "$quilmo"
row "2'" "n = m = 10^6, shift x in 1..n / report" "$(megabytes mixed) MB" "$(ms "$ours")" \
  "kind 1 → 3: $(ms "$seconds")" "ours / no shifts = $(ratio "$ours" "$seconds")" "—"
rm -rf "$work/mixed" "$work/mixed-calm"

make_input case2-big shifts 10000000 10000000
timed case2-big "$quilmo"
case2_big_kib=$peak_kib
row 2 "n = m = 10^7, shift x ≥ n / report" "$(megabytes case2-big) MB" "$(ms "$seconds")" "—" \
  "whole run $(awk -v s="$seconds" 'BEGIN { printf "%.2f s", s }')" "≤ 3 s"
rm -rf "$work/case2-big"

# Case 3: parse-bound, against wc -w on the same file (in the C locale, its fastest).
make_input case3 reports 10000000 1000000
timed case3 "$quilmo"
ours=$seconds
mb=$(megabytes case3)
timed case3 env LC_ALL=C wc -w quilmo.in
row 3 "n = 10^7, m = 10^6 reports" "$mb MB" \
  "$(ms "$ours"), $(awk -v mb="$mb" -v s="$ours" 'BEGIN { printf "%.0f MB/s", mb / s }')" \
  "wc -w $(ms "$seconds")" "ours / wc -w = $(ratio "$ours" "$seconds")" "≤ 0.2"
rm -rf "$work/case3"

# Case 5: quilmo's peak memory for case 2 against 2 × (4(n+1) + 8m) bytes + 8 MiB.
memory_row() {
  local bound_kib
  bound_kib=$(awk -v n="$2" 'BEGIN { m = n; printf "%d", (2 * (4 * (n + 1) + 8 * m) + 8 * 1048576) / 1024 }')
  row 5 "peak memory of case 2 ($1)" "" "$(awk -v k="$3" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
    "bound $(awk -v k="$bound_kib" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
    "ours / bound = $(ratio "$3" "$bound_kib")" "≤ 1"
}
memory_row "10^6" 1000000 "$case2_kib"
memory_row "10^7" 10000000 "$case2_big_kib"

# Case 4: zelvarin on about 1 GB of cell lines, against wc -l on the same file (C locale);
# both read it as standard input. Its peak memory is case 5's zelvarin row.
zelvarin=$bin/zelvarin/zelvarin
zelvarin_kib=0
grid_row() {
  local file=$work/$1/grid.in mb ours
  mkdir -p "$work/$1"
  "$generate" cells "$2" 1000 20261222 ${3:-} >"$file"
  mb=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
  input=$file timed "$1" "$zelvarin"
  [ "$(cd "$work/$1" && "$zelvarin" <grid.in)" = $'45154\r' ] || { echo "zelvarin: wrong reply on $1" >&2; exit 1; }
  ours=$seconds
  zelvarin_kib=$((peak_kib > zelvarin_kib ? peak_kib : zelvarin_kib))
  input=$file timed "$1" env LC_ALL=C wc -l
  row 4 "$4" "$mb MB" \
    "$(ms "$ours"), $(awk -v mb="$mb" -v s="$ours" 'BEGIN { printf "%.0f MB/s", mb / s }')" \
    "wc -l $(ms "$seconds")" "ours / wc -l = $(ratio "$ours" "$seconds")" "$5"
  rm -rf "${work:?}/$1"
}
grid_row cells 91000 "" "zelvarin, cell lines \"<int32>\\n\"" "≤ 4"
grid_row cells-tail 7600 tail "zelvarin, cell lines with 40-200 bytes of tail" "≤ 1.5"
row 5 "zelvarin's peak memory in case 4" "" "$(awk -v k="$zelvarin_kib" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
  "—" "constant" "≤ 4 MiB"

echo "Medians of $runs runs; peak memory is the largest of the runs."
echo
echo "| case | workload | input | ours | reference | ratio | goal |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
