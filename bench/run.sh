#!/usr/bin/env bash
# Builds the programs in Release (and the 32-bit Windows programs, when the cross compiler and
# Wine are there), generates the workloads into a temporary folder, times every case with
# hyperfine (warm-up run, then RUNS runs, the reference of each ratio in the same hyperfine
# call), measures peak memory with /usr/bin/time, checks that every report equals the
# reference's, and prints a Markdown table of medians and ratios, each goal marked met or missed
# and the missed ones listed below it. hyperfine's own tables are left in
# build/release/bench-results/. Nothing here decides whether the test suite passes.
#
#   bench/run.sh [RUNS]      RUNS per case, default 5
#
# Environment: BASELINE=REV also builds quilmo and zelvarin at git revision REV and adds
# rows of today's build against it; WINDOWS=0 leaves the Windows programs out; MICRO=0
# leaves out the micro-benchmarks; CASES="1 3" runs only the cases named (1, 2, 3, 4, 6, 7;
# the memory rows come with 2 and 4, the Windows rows with 2, 6 and W).
#
# Each case says on standard error when it starts. The table says where and when it was
# measured, and how far apart the runs of each command lay: on a shared machine the ratios
# are the claims, not the times.
set -euo pipefail
runs=${1:-5}
bench_tools="hyperfine /usr/bin/time"
source "$(dirname "$0")/common.sh"
results=$bin/bench-results
rm -rf "$results"
mkdir -p "$results"

cases=${CASES:-1 2 3 4 6 7 W}
# wanted CASE: whether CASES names it.
wanted() { [[ " $cases " == *" $1 "* ]]; }
# starting WHAT: one line on standard error as a case starts, so a long run shows where it is.
starting() { echo "bench: $(date -u +%H:%M:%S) $*" >&2; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

baseline=${BASELINE:-}
if [ -n "$baseline" ]; then
  git worktree add -q --detach "$work/baseline-src" "$baseline"
  quietly cmake -S "$work/baseline-src" -B "$work/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  quietly cmake --build "$work/baseline-build" -j 8 --target quilmo zelvarin
  git worktree remove --force "$work/baseline-src"
  base_quilmo=$work/baseline-build/quilmo/quilmo
  base_zelvarin=$work/baseline-build/zelvarin/zelvarin
fi

# make_input NAME WORKLOAD N M [calm]: a directory NAME holding quilmo.in
make_input() {
  mkdir -p "$work/$1"
  "$generate" "$2" "$3" "$4" 20261222 ${5:-} >"$work/$1/quilmo.in"
}

# make_grid NAME ROWS [tail|longtail]: a directory NAME holding grid.in
make_grid() {
  mkdir -p "$work/$1"
  "$generate" cells "$2" 1000 20261222 ${3:-} >"$work/$1/grid.in"
}

# timed NAME DIR COMMAND...: hyperfine runs every COMMAND in DIR (quilmo's pause reads the
# end of input at once: hyperfine gives no standard input). Sets median[i] in seconds for
# the i-th command, from 0, and spread[i], how far apart its runs lay: (slowest - fastest) /
# median, in percent. times=N before it takes N runs instead of RUNS.
timed() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && hyperfine --style none --warmup 1 --runs "${times:-$runs}" \
    --export-csv "$work/$name.csv" --export-markdown "$results/$name.md" "$@" >/dev/null)
  mapfile -t median < <(awk -F, 'NR > 1 { print $4 }' "$work/$name.csv")
  mapfile -t spread < <(awk -F, 'NR > 1 { printf "%.0f%%\n", ($4 > 0 ? ($8 - $7) / $4 * 100 : 0) }' "$work/$name.csv")
}
# spread_of I J: the spreads of the i-th and j-th commands of the last timed call.
spread_of() { echo "${spread[$1]} / ${spread[$2]}"; }

# peak DIR COMMAND: the peak resident memory of one run, in KiB.
peak() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" sh -c "$1" >/dev/null </dev/null)
  cat "$work/peak"
}

# Fails the benchmark when two files differ: a fast wrong answer is no result.
same() { cmp -s "$1" "$2" || { echo "bench: $1 and $2 differ" >&2; exit 1; }; }
# quilmo DIR PROGRAM: runs it once in DIR and keeps its report as DIR/NAME.out
report_of() { (cd "$work/$1" && $2 </dev/null >/dev/null && cp quilmo.out "$3"); }

megabytes() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
rate() { awk -v mb="$1" -v s="$2" 'BEGIN { printf "%.0f MB/s", mb / s }'; }

# verdict RATIO OURS GOAL: whether the row meets a goal "≤ X" or "≥ X". A goal with a unit
# ("≤ 4 MiB") is held against the figure in that unit in the ratio column, or else in ours; one
# without, against the ratio's figure after "= ". A row with no such figure has missed it.
verdict() {
  local sign limit unit value
  read -r sign limit unit <<<"$3"
  if [ -n "$unit" ]; then
    value=$(grep -o -E "[0-9.]+ $unit" <<<"$1 $2" | head -n 1 | cut -d' ' -f1 || true)
  else
    value=$(sed -n 's/.*= \([0-9.e+-]*\)$/\1/p' <<<"$1")
  fi
  if [ -z "$value" ]; then
    echo missed
  else
    awk -v v="$value" -v l="$limit" -v s="$sign" 'BEGIN { print (s == "≥" ? v >= l : v <= l) ? "met" : "missed" }'
  fi
}

rows=()
missed=()
# row CASE WORKLOAD INPUT OURS REFERENCE RATIO GOAL [SPREAD]: a goal of "≤ X" or "≥ X" is
# marked met or missed, and each one missed is listed after the table.
row() {
  local goal=$7
  if [[ "$goal" == "≤ "* || "$goal" == "≥ "* ]]; then
    goal="$goal $(verdict "$6" "$4" "$7")"
    [[ "$goal" == *" met" ]] || missed+=("$1, $2: $6 ($4), goal $7")
  fi
  rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $goal | ${8:-—} |")
}

if [ "$windows" = 1 ]; then
  row W "Wine's start-up (a zelvarin.exe run on an empty grid)" "" "$(ms "$wine_start")" "—" \
    "taken off every Windows time" "—"
fi

# Case 1: shifts of n steps each, against the literal step loop.
if wanted 1; then
  starting "case 1: quilmo, n = m = 10^5, shifts of n steps, against the literal step loop"
  make_input case1 shifts 100000 100000
  times=$((runs < 3 ? runs : 3)) timed case1 "$work/case1" "$quilmo" "$literal"
  report_of case1 "$quilmo" ours.out
  report_of case1 "$literal" literal.out
  same "$work/case1/ours.out" "$work/case1/literal.out"
  row 1 "n = m = 10^5, shift x ≥ n / report" "$(megabytes "$work/case1/quilmo.in") MB" "$(ms "${median[0]}")" \
    "literal $(ms "${median[1]}")" "literal / ours = $(ratio "${median[1]}" "${median[0]}")" "≥ 300" "$(spread_of 0 1)"
  rm -rf "$work/case1"
fi

# shift_row NAME WORKLOAD N M LABEL GOAL: a mix of shifts and reports against the same bytes
# with every shift's kind 1 written as 3 (no shift at all), and its peak memory.
shift_row() {
  make_input "$1" "$2" "$3" "$4"
  make_input "$1-calm" "$2" "$3" "$4" calm
  timed "$1" "$work" "cd $1 && $quilmo" "cd $1-calm && $quilmo"
  row "$1" "$5" "$(megabytes "$work/$1/quilmo.in") MB" "$(ms "${median[0]}")" \
    "kind 1 → 3: $(ms "${median[1]}")" "ours / no shifts = $(ratio "${median[0]}" "${median[1]}")" "$6" \
    "$(spread_of 0 1)"
  rm -rf "$work/$1-calm"
  shifts_seconds=${median[0]}
  shifts_spread=${spread[0]}
  shifts_kib=$(peak "$work/$1" "$quilmo")
}

# Case 5: quilmo's peak memory against 2 × (4(n+1) + 8m) bytes + 8 MiB.
memory_row() {
  local bound_kib
  bound_kib=$(awk -v n="$2" -v m="$3" 'BEGIN { printf "%d", (2 * (4 * (n + 1) + 8 * m) + 8 * 1048576) / 1024 }')
  row 5 "peak memory, $1" "" "$(mib "$4")" "bound $(mib "$bound_kib")" "ours / bound = $(ratio "$4" "$bound_kib")" \
    "${5:-≤ 1}"
}

if wanted 2; then
  starting "case 2: quilmo, n = m = 10^6, shifts of n steps, against the same input without shifts"
  shift_row case2 shifts 1000000 1000000 "n = m = 10^6, shift x ≥ n / report" "≤ 3"
  case2_kib=$shifts_kib
  rm -rf "$work/case2"
  starting "case 2: quilmo, n = m = 10^7, half of the queries shifts of 1 to n steps, against no shifts"
  shift_row case2-mixed mixed 10000000 10000000 "n = m = 10^7, half shifts x in 1..n" "≤ 3.5"
  mixed_seconds=$shifts_seconds
  mixed_spread=$shifts_spread
  mixed_kib=$shifts_kib
  if [ "$windows" = 1 ]; then
    starting "case 2: the Windows quilmo under Wine on the same input"
    report_of case2-mixed "$quilmo" linux.out
    times=$((runs < 3 ? runs : 3)) timed case2-mixed-windows "$work/case2-mixed" "wine $quilmo_exe"
    report_of case2-mixed "wine $quilmo_exe" windows.out
    same "$work/case2-mixed/linux.out" "$work/case2-mixed/windows.out"
    row W "quilmo, n = m = 10^7, half shifts x in 1..n" "" "$(ms "$(minus_start "${median[0]}")")" \
      "Linux $(ms "$mixed_seconds")" "Windows / Linux = $(ratio "$(minus_start "${median[0]}")" "$mixed_seconds")" \
      "≤ 1.5" "${spread[0]} / $mixed_spread"
  fi
  rm -rf "$work/case2-mixed"
  memory_row "n = m = 10^6, shift x ≥ n" 1000000 1000000 "$case2_kib"
  memory_row "n = m = 10^7, half shifts" 10000000 10000000 "$mixed_kib"
fi

# Case 3: parse-bound, against wc -w on the same file (in the C locale, its fastest).
if wanted 3; then
  starting "case 3: quilmo, n = 10^7, m = 10^6 reports, against wc -w on the same file"
  make_input case3 reports 10000000 1000000
  mb=$(megabytes "$work/case3/quilmo.in")
  timed case3 "$work/case3" "$quilmo" "LC_ALL=C wc -w quilmo.in"
  ours=${median[0]}
  row 3 "n = 10^7, m = 10^6 reports" "$mb MB" "$(ms "$ours"), $(rate "$mb" "$ours")" \
    "wc -w $(ms "${median[1]}")" "ours / wc -w = $(ratio "$ours" "${median[1]}")" "—" "$(spread_of 0 1)"
  if [ -n "$baseline" ]; then
    timed case3-baseline "$work/case3" "$quilmo" "$base_quilmo"
    row 3 "n = 10^7, m = 10^6 reports" "$mb MB" "$(ms "${median[0]}")" "$baseline: $(ms "${median[1]}")" \
      "ours / $baseline = $(ratio "${median[0]}" "${median[1]}")" "≤ 0.70" "$(spread_of 0 1)"
  fi
  rm -rf "$work/case3"
fi

# The largest case: n = 10^8 values, m = 2 × 10^7 queries, half of them shifts.
if wanted 6; then
  starting "case 6: quilmo, n = 10^8, m = 2 × 10^7, half of the queries shifts, against no shifts"
  shift_row case6 mixed 100000000 20000000 "n = 10^8, m = 2 × 10^7, half shifts x in 1..n" "≤ 2.5"
  row 6 "peak memory, n = 10^8, m = 2 × 10^7" "" "$(mib "$shifts_kib")" "—" \
    "$(awk -v k="$shifts_kib" 'BEGIN { printf "%.2f GB", k * 1024 / 1e9 }')" "≤ 0.75 GB"
  if [ "$windows" = 1 ]; then
    starting "case 6: the Windows quilmo under Wine on the same input, one run"
    # A single run with a time limit: a build that falls back to the slow shifts takes days.
    report_of case6 "$quilmo" linux.out
    start=$(date +%s.%N)
    if (cd "$work/case6" && timeout 600 wine "$quilmo_exe" </dev/null >/dev/null); then
      seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.6f", b - a }')
      cp "$work/case6/quilmo.out" "$work/case6/windows.out"
      same "$work/case6/linux.out" "$work/case6/windows.out"
      row W "quilmo, n = 10^8, m = 2 × 10^7, half shifts (one run)" "" "$(ms "$seconds")" \
        "Linux $(ms "$shifts_seconds")" "Windows / Linux = $(ratio "$seconds" "$shifts_seconds")" "≤ 3" \
        "one run / $shifts_spread"
    else
      row W "quilmo, n = 10^8, m = 2 × 10^7, half shifts (one run)" "" "did not finish in 600 s" \
        "Linux $(ms "$shifts_seconds")" "—" "≤ 3"
    fi
  fi
  rm -rf "$work/case6"
fi

# Case 7: the store's worst cases, n = m = 10^7 with half of the queries shifts whose x is
# always 1, n - 1, n - 2 or n / 2, or from 1 to 1000; against the same bytes without shifts,
# and against the baseline when there is one.
worst_row() {
  local n=10000000
  starting "case 7: quilmo, n = m = 10^7, half of the queries shifts with $2, against no shifts"
  make_input "$1" "$1" $n $n
  make_input "$1-calm" "$1" $n $n calm
  if [ -n "$baseline" ]; then
    report_of "$1" "$quilmo" ours.out
    report_of "$1" "$base_quilmo" baseline.out
    same "$work/$1/ours.out" "$work/$1/baseline.out"
    timed "$1" "$work" "cd $1 && $quilmo" "cd $1-calm && $quilmo" "cd $1 && $base_quilmo"
  else
    timed "$1" "$work" "cd $1 && $quilmo" "cd $1-calm && $quilmo"
  fi
  row 7 "n = m = 10^7, half shifts $2" "$(megabytes "$work/$1/quilmo.in") MB" "$(ms "${median[0]}")" \
    "kind 1 → 3: $(ms "${median[1]}")" "ours / no shifts = $(ratio "${median[0]}" "${median[1]}")" "—" \
    "$(spread_of 0 1)"
  if [ -n "$baseline" ]; then
    row 7 "n = m = 10^7, half shifts $2" "" "$(ms "${median[0]}")" "$baseline: $(ms "${median[2]}")" \
      "ours / $baseline = $(ratio "${median[0]}" "${median[2]}")" "≤ 1" "$(spread_of 0 2)"
  fi
  rm -rf "$work/$1" "$work/$1-calm"
}
if wanted 7; then
  worst_row first "x = 1"
  worst_row last "x = n - 1"
  worst_row next-to-last "x = n - 2"
  worst_row middle "x = n / 2"
  worst_row near "x in 1..1000"
fi

# Case 4: zelvarin on cell lines, against wc -l on the same file (C locale); both read it as
# standard input.
zelvarin_kib=0
grid_row() {
  local dir=$work/$1 mb
  starting "case 4: zelvarin, $4, against wc -l on the same input"
  make_grid "$1" "$2" "${3:-}"
  mb=$(megabytes "$dir/grid.in")
  [ "$(cd "$dir" && "$zelvarin" <grid.in)" = $'45154\r' ] || { echo "bench: zelvarin: wrong reply on $1" >&2; exit 1; }
  timed "$1" "$dir" "$zelvarin <grid.in" "LC_ALL=C wc -l <grid.in"
  row 4 "$4" "$mb MB" "$(ms "${median[0]}"), $(rate "$mb" "${median[0]}")" "wc -l $(ms "${median[1]}")" \
    "ours / wc -l = $(ratio "${median[0]}" "${median[1]}")" "$5" "$(spread_of 0 1)"
  local kib
  kib=$(peak "$dir" "$zelvarin <grid.in")
  zelvarin_kib=$((kib > zelvarin_kib ? kib : zelvarin_kib))
  if [ -n "$baseline" ]; then
    timed "$1-baseline" "$dir" "$zelvarin <grid.in" "$base_zelvarin <grid.in"
    row 4 "$4" "$mb MB" "$(ms "${median[0]}")" "$baseline: $(ms "${median[1]}")" \
      "ours / $baseline = $(ratio "${median[0]}" "${median[1]}")" "—" "$(spread_of 0 1)"
  fi
  rm -rf "$dir"
}
if wanted 4; then
  grid_row cells 20000 "" "2 × 10^7 cell lines \"<int32>\\n\"" "≤ 2.0"
  grid_row cells-tail 6600 longtail "cell lines with 100-200 bytes of tail" "≤ 1.7"
  row 5 "zelvarin's peak memory in case 4" "" "$(mib "$zelvarin_kib")" "—" "constant" "≤ 4 MiB"
fi

# The Windows programs on the parse-bound cases, five times as large as above so that Wine's
# start-up (some 30 to 80 ms, varying from run to run) is a small part of the time; both
# builds in one hyperfine call.
if [ "$windows" = 1 ] && wanted W; then
  starting "case W: zelvarin, 10^8 cell lines, the Windows build under Wine against the Linux build"
  make_grid cells-windows 100000
  mb=$(megabytes "$work/cells-windows/grid.in")
  timed cells-windows "$work/cells-windows" "$zelvarin <grid.in" "wine $zelvarin_exe <grid.in"
  row W "zelvarin, 10^8 cell lines \"<int32>\\n\"" "$mb MB" "$(ms "$(minus_start "${median[1]}")")" \
    "Linux $(ms "${median[0]}")" "Windows / Linux = $(ratio "$(minus_start "${median[1]}")" "${median[0]}")" "≤ 1.5" \
    "$(spread_of 1 0)"
  rm -rf "$work/cells-windows"

  starting "case W: quilmo, n = 5 × 10^7 reports, the Windows build under Wine against the Linux build"
  make_input reports-windows reports 50000000 5000000
  mb=$(megabytes "$work/reports-windows/quilmo.in")
  report_of reports-windows "$quilmo" linux.out
  report_of reports-windows "wine $quilmo_exe" windows.out
  same "$work/reports-windows/linux.out" "$work/reports-windows/windows.out"
  timed reports-windows "$work/reports-windows" "$quilmo" "wine $quilmo_exe"
  row W "quilmo, n = 5 × 10^7, m = 5 × 10^6 reports" "$mb MB" "$(ms "$(minus_start "${median[1]}")")" \
    "Linux $(ms "${median[0]}")" "Windows / Linux = $(ratio "$(minus_start "${median[1]}")" "${median[0]}")" "≤ 1.5" \
    "$(spread_of 1 0)"
  rm -rf "$work/reports-windows"
fi

revision=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || revision="$revision with changes not committed"
echo "Measured on $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc --all) cores ($(nproc) of them" \
  "free to this run), $(uname -sr), on" \
  "$(date -u '+%Y-%m-%d %H:%M UTC'), at revision $revision; load average before the run: $load_before."
echo "Medians of $runs runs (hyperfine, one warm-up each); peak memory of one run (/usr/bin/time)."
echo "Spread: how far apart the runs of ours and of the reference lay, (slowest - fastest) / median."
few_runs="With $runs run$([ "$runs" = 1 ] || echo s) a case the spreads mean nothing: take 3 or more (bench/run.sh 3) to see how far apart the runs lie."
[ "$runs" -ge 3 ] || echo "$few_runs"
echo "On a shared machine the times move from run to run and from day to day; the ratios, each"
echo "taken within one hyperfine call, are what to compare."
[ "$windows" = 1 ] && echo "Windows rows: the 32-bit build under $(wine --version), Wine's start-up taken off."
echo
echo "| case | workload | input | ours | reference | ratio | goal | spread |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
if [ ${#missed[@]} -eq 0 ]; then
  echo "Every goal was met."
else
  echo "Goals missed (${#missed[@]}):"
  printf -- '- %s\n' "${missed[@]}"
fi
[ "$runs" -ge 3 ] || echo "$few_runs"

if [ "${MICRO:-1}" = 1 ] && [ -x "$bin/bench/micro" ]; then
  echo
  starting "micro-benchmarks"
  "$bin/bench/micro" --benchmark_min_time=0.2
fi
