#!/usr/bin/env bash
# What one shift costs, by the size of the store: for each n, the user CPU time of a run with
# half of its queries uniform shifts, less that of the same bytes with every shift's kind 1
# written as 3, over the number of shifts. With BASELINE=REV, the same for quilmo built at REV,
# and the ratio ours / REV for each n.
#
# Every run of a round (each build, each n, with shifts and calm) starts at once, and they take
# turns on one core (bench/interleave.py): on a shared machine the memory's speed moves by tens
# of percent within minutes, so runs one after another differ more than what they compare.
# Each figure is the median over the rounds of that round's figure, so the ratios come from
# runs that met the same machine.
#
# User time only: the system time of these runs is mostly the first touch of the store's
# pages, paid once a run, and on a virtual machine it depends on what ran before (measured: 0.4
# to 2.0 s for the same run at 10^8 values, as the host had the pages at hand or not).
#
#   bench/shift_cost.sh [ROUNDS]   rounds, default 3
#
# Sizes: SIZES="100000:20000000 10000000:10000000 100000000:20000000" (n:m, the defaults); the
# first is the one the others are compared with. CPU=K picks the core (default: the lowest this
# process may run on, as bench/interleave.py takes it, so that `taskset -c 13 bench/shift_cost.sh`
# times on core 13).
set -euo pipefail
rounds=${1:-3}
WINDOWS=0
bench_tools="python3"
source "$(dirname "$0")/common.sh"
sizes=${SIZES:-100000:20000000 10000000:10000000 100000000:20000000}
cpu=${CPU:-$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')}

builds=("$quilmo")
names=(ours)
if [ -n "${BASELINE:-}" ]; then
  git worktree add -q --detach "$work/baseline-src" "$BASELINE"
  quietly cmake -S "$work/baseline-src" -B "$work/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  quietly cmake --build "$work/baseline-build" -j 8 --target quilmo
  git worktree remove --force "$work/baseline-src"
  builds+=("$work/baseline-build/quilmo/quilmo")
  names+=("$BASELINE")
fi

# Each run has a folder of its own for its report, with the input linked in.
jobs=()
declare -A shifts=()
for size in $sizes; do
  n=${size%:*} m=${size#*:}
  mkdir -p "$work/inputs/$n"
  "$generate" mixed "$n" "$m" 20261222 >"$work/inputs/$n/shifts.in"
  "$generate" mixed "$n" "$m" 20261222 calm >"$work/inputs/$n/calm.in"
  # cmp says 1 where the files differ, as they do at every shift; 2 is a failure.
  shifts[$n]=$({ cmp -l "$work/inputs/$n/shifts.in" "$work/inputs/$n/calm.in" || [ $? = 1 ]; } | wc -l)
  for b in "${!builds[@]}"; do
    for kind in shifts calm; do
      dir="$work/runs/$b-$n-$kind"
      mkdir -p "$dir"
      ln -s "$work/inputs/$n/$kind.in" "$dir/quilmo.in"
      jobs+=("$b-$n-$kind=$dir:${builds[$b]}")
    done
  done
done
python3 "$root/bench/interleave.py" --cpu "$cpu" --rounds "$rounds" "${jobs[@]}" >"$work/times"
# Every build must have written the same reports.
for size in $sizes; do
  for b in "${!builds[@]}"; do
    cmp -s "$work/runs/0-${size%:*}-shifts/quilmo.out" "$work/runs/$b-${size%:*}-shifts/quilmo.out" ||
      { echo "shift_cost.sh: ${names[$b]} reports differ from ours at n = ${size%:*}" >&2; exit 1; }
  done
done

# The figures of each round, then their medians: the ns per shift (user time), that against the
# first n and against the other build, and the whole run against the same bytes without shifts
# (user and system time: what the run costs in all, as the benchmark table's ratio).
first=${sizes%% *}
first=${first%:*}
summary=$(awk -v builds="${#builds[@]}" -v sizes="$(for s in $sizes; do printf '%s:%s ' "${s%:*}" "${shifts[${s%:*}]}"; done)" \
  -v first="$first" '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((n + 1) / 2)]
  }
  {
    split($1, key, "-")
    for (i = 4; i <= NF; i++) {
      if ($2 == "user") t[key[1], key[2], key[3], i - 3] = $i
      else all[key[1], key[2], key[3], i - 3] = $i
    }
    rounds = NF - 3
  }
  END {
    count = split(sizes, list, " ")
    for (s = 1; s <= count; s++) { split(list[s], p, ":"); n[s] = p[1]; shifts[s] = p[2] }
    for (s = 1; s <= count; s++)
      for (b = 0; b < builds; b++) {
        costs = ""; scale = ""; vs = ""; whole = ""
        for (r = 1; r <= rounds; r++) {
          whole = whole " " (t[b, n[s], "shifts", r] + all[b, n[s], "shifts", r]) / (t[b, n[s], "calm", r] + all[b, n[s], "calm", r])
          c = (t[b, n[s], "shifts", r] - t[b, n[s], "calm", r]) / shifts[s] * 1e9
          c1 = (t[b, first, "shifts", r] - t[b, first, "calm", r]) / shifts[1] * 1e9
          c0 = (t[0, n[s], "shifts", r] - t[0, n[s], "calm", r]) / shifts[s] * 1e9
          costs = costs " " c; scale = scale " " c / c1; vs = vs " " c0 / c
        }
        printf "%s %d %.0f %.2f %.2f %.2f\n", n[s], b, median(costs), median(scale), median(vs), median(whole)
      }
  }' "$work/times")

header="| n | m | shifts |"
rule="|---|---|---|"
for b in "${!builds[@]}"; do
  header="$header ${names[$b]}: ns per shift | ${names[$b]}: against n = $first | ${names[$b]}: run / no shifts |"
  rule="$rule---|---|---|"
done
[ "${#builds[@]}" = 2 ] && header="$header ours / ${names[1]} |" && rule="$rule---|"
echo "$header"
echo "$rule"
for size in $sizes; do
  n=${size%:*} m=${size#*:}
  line="| $n | $m | ${shifts[$n]} |"
  for b in "${!builds[@]}"; do
    read -r _ _ cost scale _ whole <<<"$(grep "^$n $b " <<<"$summary")"
    line="$line $cost | $scale | $whole |"
  done
  if [ "${#builds[@]}" = 2 ]; then
    read -r _ _ _ _ vs _ <<<"$(grep "^$n 1 " <<<"$summary")"
    line="$line $vs |"
  fi
  echo "$line"
done
echo
echo "Per shift: user CPU time. Run / no shifts: user and system CPU time, the same bytes with every shift's kind written as 3 (at 10^7 and 10^8 values, the workloads of case2-mixed and case6 in bench/run.sh). Medians over $rounds rounds of each round's figure, every run of a round taking turns on core $cpu."
echo
echo "Measured on $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, on $(date -u '+%Y-%m-%d %H:%M UTC'), at revision $(git rev-parse --short HEAD)."
