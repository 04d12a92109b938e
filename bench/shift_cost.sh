#!/usr/bin/env bash
# What one shift costs, by the size of the store: for each n, the user CPU time of a run with
# half of its queries uniform shifts, less that of the same bytes with every shift's kind 1
# written as 3, over the number of shifts. The runs of every build and input take turns, and
# each figure is the median of RUNS. With BASELINE=REV, the same for quilmo built at REV, and
# the ratio ours / REV for each n.
#
# User time only: the system time of these runs is mostly the first touch of the store's
# pages, paid once a run, and on a virtual machine it depends on what ran before (measured: 0.4
# to 2.0 s for the same run at 10^8 values, as the host had the pages at hand or not).
#
#   bench/shift_cost.sh [RUNS]     RUNS per point, default 3
#
# Sizes: SIZES="100000:20000000 10000000:10000000 100000000:20000000" (n:m, the defaults).
set -euo pipefail
runs=${1:-3}
WINDOWS=0
bench_tools="/usr/bin/time"
source "$(dirname "$0")/common.sh"
sizes=${SIZES:-100000:20000000 10000000:10000000 100000000:20000000}

builds=("$quilmo")
if [ -n "${BASELINE:-}" ]; then
  git worktree add -q --detach "$work/baseline-src" "$BASELINE"
  cmake -S "$work/baseline-src" -B "$work/baseline-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$work/baseline-build" -j 8 --target quilmo >/dev/null
  git worktree remove --force "$work/baseline-src"
  builds+=("$work/baseline-build/quilmo/quilmo")
fi

# user_seconds DIR BUILD: the user CPU time of one run of BUILD in DIR.
user_seconds() { (cd "$1" && /usr/bin/time -f "%U" "$2" </dev/null 2>&1 >/dev/null | tail -1); }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ x[NR] = $1 } END { print x[int((NR + 1) / 2)] }'; }

echo "| n | m | shifts | $(for b in "${builds[@]}"; do printf '%s ns per shift | ' "$([ "$b" = "$quilmo" ] && echo ours || echo "$BASELINE")"; done)ratio |"
echo "|---|---|---|$(for b in "${builds[@]}"; do printf -- '---|'; done)---|"
for size in $sizes; do
  n=${size%:*} m=${size#*:}
  mkdir -p "$work/shifts" "$work/calm"
  "$generate" mixed "$n" "$m" 20261222 >"$work/shifts/quilmo.in"
  "$generate" mixed "$n" "$m" 20261222 calm >"$work/calm/quilmo.in"
  shifts=$({ cmp -l "$work/shifts/quilmo.in" "$work/calm/quilmo.in" || true; } | wc -l)
  declare -A times=()
  for _ in $(seq "$runs"); do
    for b in "${builds[@]}"; do
      times[$b,shifts]+="$(user_seconds "$work/shifts" "$b") "
      times[$b,calm]+="$(user_seconds "$work/calm" "$b") "
    done
  done
  line="| $n | $m | $shifts |"
  costs=()
  for b in "${builds[@]}"; do
    cost=$(awk -v a="$(median <<<"${times[$b,shifts]}")" -v c="$(median <<<"${times[$b,calm]}")" -v s="$shifts" \
      'BEGIN { printf "%.0f", (a - c) / s * 1e9 }')
    costs+=("$cost")
    line="$line $cost |"
  done
  ratio=—
  [ "${#costs[@]}" = 2 ] && ratio=$(awk -v a="${costs[0]}" -v b="${costs[1]}" 'BEGIN { printf "%.2f", a / b }')
  echo "$line $ratio |"
  unset times
  rm -rf "$work/shifts" "$work/calm"
done
echo
echo "Measured on $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, on $(date -u '+%Y-%m-%d %H:%M UTC'), at revision $(git rev-parse --short HEAD)."
