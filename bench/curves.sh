#!/usr/bin/env bash
# Measures how each program's cost grows with its input and draws it: the data as CSV in
# bench/results/, the plots as SVG in docs/ (gnuplot). On the Release build; the same
# generated inputs as bench/run.sh.
#
#   bench/curves.sh [RUNS]      RUNS per point, default 3
#
# Environment: PROGRAMS=zelvarin (or quilmo) measures one program alone and keeps the other's
# CSV as it is.
#
# quilmo: whole-run time per query against n (m = n, at most 2 × 10^7) for reports only,
# shifts with x uniform in 1..n and shifts with x ≥ n; the literal step loop on the two shift
# workloads as long as its next point should finish in about a minute; the Windows build
# under Wine on the reports-only workload. zelvarin: throughput against the length of the
# ignored rest of a cell line, for the program as shipped (the form it picks here), for the same
# program in each scan form it carries and this processor runs (forced by ZELVARIN_FORM), and
# for wc -l on the same input.
set -euo pipefail
runs=${1:-3}
# --plot: draw the plots again from the CSV files as they are, measuring nothing.
plot_only=0
[ "$runs" = --plot ] && plot_only=1 runs=3
if [ "$plot_only" = 1 ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
else
  bench_tools="hyperfine gnuplot"
  source "$(dirname "$0")/common.sh"
fi
results=$root/bench/results
docs=$root/docs
mkdir -p "$results" "$docs"

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc --all) cores ($(nproc) of them for this run)"
today=$(date -u +%Y-%m-%d)
stamp="$machine; $today"

per_query() { awk -v s="$1" -v m="$2" 'BEGIN { printf "%.6g", s / m * 1e6 }'; }


programs=${PROGRAMS:-quilmo zelvarin}
measure() { [ "$plot_only" = 0 ] && [[ " $programs " == *" $1 "* ]]; }

if measure quilmo; then
# quilmo: one row per n, microseconds per query; NaN where a point was not measured.
csv=$results/quilmo.csv
{
  echo "# quilmo whole-run time per query (microseconds), median of $runs runs; $stamp"
  echo "n,m,reports,shifts_uniform,shifts_whole,literal_uniform,literal_whole,windows_reports"
} >"$csv"
literal_next=(1 1) # whether the literal loop runs at the next n, per shift workload
for exponent in 3 4 5 6 7 8; do
  n=$((10 ** exponent))
  m=$((n < 20000000 ? n : 20000000))
  line="$n,$m"
  for workload in reports mixed shifts; do
    mkdir -p "$work/q"
    "$generate" "$workload" "$n" "$m" 20261222 >"$work/q/quilmo.in"
    line="$line,$(per_query "$(median_seconds "$work/q" "$quilmo")" "$m")"
    [ "$workload" = reports ] && [ "$windows" = 1 ] &&
      windows_point=$(per_query "$(minus_start "$(median_seconds "$work/q" "wine $quilmo_exe")")" "$m")
    if [ "$workload" != reports ]; then
      slot=$([ "$workload" = mixed ] && echo 0 || echo 1)
      point=NaN
      if [ "${literal_next[$slot]}" = 1 ]; then
        took=$(median_seconds "$work/q" "$literal")
        point=$(per_query "$took" "$m")
        # Its cost grows as n times m: the next decade takes a hundred times as long.
        literal_next[$slot]=$(awk -v t="$took" 'BEGIN { print (t * 100 <= 60) ? 1 : 0 }')
      fi
      eval "literal_$slot=$point"
    fi
    rm -rf "$work/q"
  done
  echo "$line,$literal_0,$literal_1,${windows_point:-NaN}" >>"$csv"
  echo "quilmo: n = $n done" >&2
done
fi

if measure zelvarin; then

# zelvarin: one row per rest length, gigabytes per second.
forms=()
for form in portable sse2 avx2 avx512; do
  # Those this build carries and this processor runs: the others end at once with status 2.
  ZELVARIN_FORM=$form "$zelvarin" </dev/null >/dev/null 2>&1 && forms+=("$form")
done
csv=$results/zelvarin.csv
{
  echo "# zelvarin throughput on cell lines (GB/s) against the length of their ignored rest, median of $runs runs; $stamp"
  echo "rest,bytes,wc_l,zelvarin$(printf ',%s' "${forms[@]}")"
} >"$csv"
for rest in 0 1 2 4 8 16 24 32 48 64 96 128 160 192 224 256; do
  mkdir -p "$work/z"
  rows=$((200000000 / (12 + rest) / 1000))
  "$generate" cells "$rows" 1000 20261222 "rest=$rest" >"$work/z/grid.in"
  bytes=$(stat -c %s "$work/z/grid.in")
  rate() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.4g", b / s / 1e9 }'; }
  line="$rest,$bytes,$(rate "$(median_seconds "$work/z" "LC_ALL=C wc -l <grid.in")")"
  line="$line,$(rate "$(median_seconds "$work/z" "$zelvarin <grid.in")")"
  for form in "${forms[@]}"; do
    line="$line,$(rate "$(median_seconds "$work/z" "ZELVARIN_FORM=$form $zelvarin <grid.in")")"
  done
  echo "$line" >>"$csv"
  rm -rf "$work/z"
done
echo "zelvarin: done" >&2
fi
# The machine and the date of the measurements, as each CSV file says.
quilmo_stamp=$(sed -n '1s/^.* runs; //p' "$results/quilmo.csv")
zelvarin_stamp=$(sed -n '1s/^.* runs; //p' "$results/zelvarin.csv")

# The plots. Colours and point shapes differ for every curve, so none hides another. The
# shipped program is drawn as it runs here and in each form it runs, forced by ZELVARIN_FORM.
# The rest is drawn on a log scale of rest + 1, so that rests of 0 to 8 bytes lie apart.
form_curves=", \\"$'\n'"     \"\" using (\$1 + 1):4 with linespoints lw 3 pt 7 title \"zelvarin as shipped\""
header=$(sed -n 2p "$results/zelvarin.csv")
IFS=, read -r -a names <<<"$header"
for ((c = 4; c < ${#names[@]}; ++c)); do
  form_curves+=", \\"$'\n'"     \"\" using (\$1 + 1):$((c + 1)) with linespoints lw 1.5 dt 3 pt $((c + 1)) title \"ZELVARIN_FORM=${names[$c]}\" noenhanced"
done
gnuplot <<PLOT
set terminal svg size 960,600 dynamic font "sans,13" background "white"
set datafile separator ","
set datafile missing "NaN"
set grid

set output "$docs/quilmo-cost.svg"
set terminal svg size 960,660 dynamic font "sans,13" background "white"
set key outside below horizontal box
set bmargin 8
set title "quilmo: whole-run time per query against the value count n (m = n, at most 2 × 10^7)\n{/*0.8 $quilmo_stamp}"
set xlabel "values n (log scale)"
set ylabel "time per query, µs (log scale)"
set logscale xy
set xrange [500:2e8]
set format x "10^{%L}"
plot "$results/quilmo.csv" using 1:3 with linespoints lw 2 pt 7 title "reports only", \
     "" using 1:4 with linespoints lw 2 pt 5 title "half shifts, x in 1..n", \
     "" using 1:5 with linespoints lw 2 pt 9 title "half shifts, x ≥ n", \
     "" using 1:6 with linespoints lw 2 dt 2 pt 4 title "literal loop, x in 1..n", \
     "" using 1:7 with linespoints lw 2 dt 2 pt 8 title "literal loop, x ≥ n", \
     "" using 1:8 with linespoints lw 2 dt 3 pt 6 title "Windows build (Wine), reports only"

set output "$docs/zelvarin-throughput.svg"
set title "zelvarin: throughput on cell lines against the length of their ignored rest\n{/*0.8 $zelvarin_stamp}"
set terminal svg size 960,660 dynamic font "sans,13" background "white"
set key outside below horizontal box
set bmargin 8
set xlabel "bytes of ignored rest per cell line (log scale of the rest + 1)"
set ylabel "throughput, GB/s"
unset logscale
set logscale x 2
set xtics ("0" 1, "1" 2, "2" 3, "4" 5, "8" 9, "16" 17, "32" 33, "64" 65, "128" 129, "256" 257)
set format x "%g"
set xrange [0.9:300]
set yrange [0:*]
plot "$results/zelvarin.csv" using (\$1 + 1):3 with linespoints lw 2 dt 2 pt 4 title "wc -l"$form_curves
PLOT
echo "curves: $results/quilmo.csv, $results/zelvarin.csv, $docs/quilmo-cost.svg, $docs/zelvarin-throughput.svg"
