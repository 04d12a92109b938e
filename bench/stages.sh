#!/usr/bin/env bash
# Where the readers' time goes: each program's run split into stages by bench/stages (the
# readers stopped after a stage), every stage and the program timed against `wc -l` on the same
# file, all taking turns on one core (bench/interleave.py). Prints, for each input, a Markdown
# table of CPU times (user + system) and of their ratios to `wc -l`'s: the median over the
# rounds and the range of each round's own ratio.
#
#   bench/stages.sh [ROUNDS]     ROUNDS rounds, default 7
#
# Environment: CPU=N the core the runs take turns on (default the lowest this script may run
# on); INPUTS="cells tail reports" the inputs to take (2 × 10^7 short cell lines, cell lines
# with 100 to 200 bytes of rest, 10^7 values and 10^6 reports for quilmo); EXTRA="NAME=COMMAND
# ..." more commands for every input, each run in the input's folder (as interleave.py runs a
# command line: no shell, "<FILE" last for standard input).
set -euo pipefail
rounds=${1:-7}
bench_tools="python3"
WINDOWS=${WINDOWS:-0}
source "$(dirname "$0")/common.sh"
stages=$bin/bench/stages
[ -x "$stages" ] || { echo "stages.sh: needs $stages (x86-64 Linux)" >&2; exit 1; }
cpu_option=()
[ -n "${CPU:-}" ] && cpu_option=(--cpu "$CPU")

# table INPUT TITLE FILE NAME=COMMAND...: times every command in INPUT's folder against
# `wc -l <FILE`, and prints the table.
table() {
  local input=$1 title=$2 file=$3
  shift 3
  local jobs=("wc=$work/$input:wc -l <$file")
  for given in "$@" ${EXTRA:-}; do
    jobs+=("${given%%=*}=$work/$input:${given#*=}")
  done
  echo "bench: $(date -u +%H:%M:%S) $title" >&2
  LC_ALL=C python3 "$root/bench/interleave.py" "${cpu_option[@]}" --rounds "$rounds" "${jobs[@]}" 2>/dev/null >"$work/times"
  echo
  echo "$title ($(awk -v b="$(stat -c %s "$work/$input/$file")" 'BEGIN { printf "%.1f MB", b / 1e6 }'))"
  echo
  echo "| stage | CPU ms, median | of wc -l, median | range over the rounds |"
  echo "|---|---|---|---|"
  # Each round's user + system seconds, then the ratio to wc's of the same round.
  awk '
    { for (i = 4; i <= NF; ++i) total[$1, i] += $i; names[$1] = 1; if (!($1 in order)) { order[$1] = ++count; byorder[count] = $1 }; fields = NF }
    function median(values, n,   i, j, t) {
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
      return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    END {
      n = fields - 3
      for (k = 1; k <= count; ++k) {
        name = byorder[k]
        delete t; delete r
        for (i = 4; i <= fields; ++i) { t[i - 3] = total[name, i]; r[i - 3] = total[name, i] / total["wc", i] }
        lo = r[1]; hi = r[1]
        for (i = 1; i <= n; ++i) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
        printf "| %s | %.1f | %.2f | %.2f to %.2f |\n", name, median(t, n) * 1000, median(r, n), lo, hi
      }
    }' "$work/times"
}

inputs=${INPUTS:-cells tail reports}
for input in $inputs; do
  mkdir -p "$work/$input"
  case $input in
  cells | tail)
    [ "$input" = tail ] && "$generate" cells 6600 1000 20261222 longtail >"$work/$input/grid.in"
    [ "$input" = cells ] && "$generate" cells 20000 1000 20261222 >"$work/$input/grid.in"
    printf '0 0\n0\n\n' >"$work/$input/empty.in"
    title="zelvarin, $([ "$input" = cells ] && echo "2 × 10^7 short cell lines" || echo "6.6 × 10^6 cell lines with 100 to 200 bytes of rest")"
    table "$input" "$title" grid.in \
      "read=$stages zelvarin-read <grid.in" \
      "feeds=$stages zelvarin-feeds <grid.in" \
      "mapped-feeds=$stages zelvarin-mapped-feeds <grid.in" \
      "zelvarin=$zelvarin <grid.in" \
      "start=$zelvarin <empty.in"
    ;;
  reports)
    "$generate" reports 10000000 1000000 20261222 >"$work/$input/quilmo.in"
    table "$input" "quilmo, 10^7 values and 10^6 reports" quilmo.in \
      "read=$stages quilmo-read" \
      "tokens=$stages quilmo-tokens" \
      "parse=$stages quilmo-parse" \
      "quilmo=$quilmo"
    ;;
  *)
    echo "stages.sh: no input $input" >&2
    exit 1
    ;;
  esac
  rm -rf "${work:?}/$input"
done
