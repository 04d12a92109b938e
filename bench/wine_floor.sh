#!/usr/bin/env bash
# The Windows programs against a floor of their own under Wine: bench/read_floor.cpp, a read
# loop that does what `wc -l` does here, built as a 32-bit and a 64-bit Windows console program
# and as a Linux one, timed beside zelvarin.exe and quilmo.exe of both builds, and beside the
# Linux programs and `wc -l`, all taking turns on one core (bench/interleave.py). So the gap of
# a Windows build splits into Wine's part (the floor under Wine against the same floor on Linux)
# and the program's (the program against the floor). The floor on Linux is timed against
# `wc -l` in every run: it stands for `wc -l` under Wine only while that ratio is near 1. The
# same loop in the programs' own pieces (`read_floor --programs`) is a second row. Each time is
# the CPU time (user + system) of the run; each is also taken on an empty input, which gives the
# start-up (Wine's, and for quilmo.exe its pause, which starts the command processor). Last come
# the goal's figures: a program's time over the floor's under Wine, over its time over
# `wc -l`'s on Linux.
#
#   bench/wine_floor.sh [ROUNDS]     ROUNDS rounds, default 5
#
# Environment: CPU=N the core the runs take turns on; INPUTS="cells reports" the inputs (10^8
# short cell lines; 5 × 10^7 values and 5 × 10^6 reports: five times bench/run.sh's Linux
# rows, so that the start-ups are a small part).
set -euo pipefail
rounds=${1:-5}
runs=$rounds # for the start-up common.sh measures
bench_tools="python3 i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine"
source "$(dirname "$0")/common.sh"
[ "$windows" = 1 ] || { echo "wine_floor.sh: needs the Windows programs (WINDOWS=1)" >&2; exit 1; }
quietly cmake --preset windows64-programs
quietly cmake --build --preset windows64-programs
exe32=$root/build/windows-programs
exe64=$root/build/windows64-programs
i686-w64-mingw32-g++ -O3 -msse2 -mfpmath=sse -static -o "$work/read_floor32.exe" "$root/bench/read_floor.cpp"
x86_64-w64-mingw32-g++ -O3 -static -o "$work/read_floor64.exe" "$root/bench/read_floor.cpp"
g++ -O3 -o "$work/read_floor" "$root/bench/read_floor.cpp"
# The loaders themselves, not the wine script: the script costs time of its own, and for a
# 64-bit program the 32-bit loader starts the 64-bit one as a process that is not its child,
# whose time the run would not count.
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
[ -x "$wine32" ] && [ -x "$wine64" ] || { echo "wine_floor.sh: needs $wine32 and $wine64" >&2; exit 1; }
# With address randomization on, the 64-bit loader's heap now and then lands where Wine maps
# its shared user data, and the start fails (see cmake/WindowsPrograms.cmake).
wine64="setarch -R $wine64"
cpu_option=()
[ -n "${CPU:-}" ] && cpu_option=(--cpu "$CPU")

# measure INPUT TITLE NAME=COMMAND...: the commands taking turns, each in INPUT's folder; keeps
# each one's median CPU milliseconds in ms[NAME] and those of every round in rounds[NAME].
declare -A ms rounds
measure() {
  local input=$1 title=$2
  shift 2
  local jobs=()
  for given in "$@"; do
    jobs+=("${given%%=*}=$work/$input:${given#*=}")
  done
  echo "bench: $(date -u +%H:%M:%S) $title" >&2
  LC_ALL=C python3 "$root/bench/interleave.py" "${cpu_option[@]}" --rounds "$rounds" "${jobs[@]}" 2>/dev/null >"$work/times"
  while read -r name value; do
    ms[$name]=$value
  done < <(awk '{ t[$1] += $3 } END { for (k in t) printf "%s %.1f\n", k, t[k] * 1000 }' "$work/times")
  while read -r name value; do
    rounds[$name]=$value
  done < <(awk '{ for (i = 4; i <= NF; ++i) t[$1, i] += $i; n[$1] = NF }
    END { for (k in n) { line = k; for (i = 4; i <= n[k]; ++i) line = line sprintf(" %.2f", t[k, i] * 1000); print line } }' "$work/times")
}

# row LABEL OURS FLOOR [OURS_START FLOOR_START]: the ratio raw and with each run's start-up (its
# empty run, or that of the run named after it) taken off.
row() {
  [ -n "${ms[$2-empty]:-}" ] || ms[$2-empty]=${ms[${4:-}-empty]:-0}
  [ -n "${ms[$3-empty]:-}" ] || ms[$3-empty]=${ms[${5:-}-empty]:-0}
  awk -v label="$1" -v ours="${ms[$2]}" -v floor="${ms[$3]}" -v ours0="${ms[$2-empty]:-0}" -v floor0="${ms[$3-empty]:-0}" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.2f | %.2f |\n", label, ours, floor, ours / floor, (ours - ours0) / (floor - floor0) }'
}

# goal LABEL OURS FLOOR LINUX: OURS over FLOOR under Wine, over LINUX over `wc -l`, from the
# medians, raw and with every start-up taken off; then the same within each round, its median
# and range (the start-ups are the medians of their runs); last, from the medians, over LINUX
# over the floor on Linux, which leaves out how far the floor is from `wc -l`.
goal() {
  awk -v label="$1" -v a="${ms[$2]}" -v b="${ms[$3]}" -v c="${ms[$4]}" -v d="${ms[wc]}" \
    -v a0="${ms[$2-empty]}" -v b0="${ms[$3-empty]}" -v c0="${ms[$4-empty]}" -v d0="${ms[wc-empty]}" \
    -v ra="${rounds[$2]}" -v rb="${rounds[$3]}" -v rc="${rounds[$4]}" -v rd="${rounds[wc]}" -v f="${ms[floor]}" '
    function median(x, n,   i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && x[j - 1] > x[j]; --j) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
      return n % 2 ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
    }
    BEGIN {
      n = split(ra, A); split(rb, B); split(rc, C); split(rd, D)
      for (i = 1; i <= n; ++i) {
        raw[i] = (A[i] / B[i]) / (C[i] / D[i])
        off[i] = ((A[i] - a0) / (B[i] - b0)) / ((C[i] - c0) / (D[i] - d0))
      }
      m = median(raw, n); mo = median(off, n)
      printf "| %s | %.2f | %.2f | %.2f (%.2f to %.2f) | %.2f (%.2f to %.2f) | %.2f |\n", label, (a / b) / (c / d),
        ((a - a0) / (b - b0)) / ((c - c0) / (d - d0)), m, raw[1], raw[n], mo, off[1], off[n], (a / b) / (c / f)
    }'
}

goal_header() {
  echo
  echo "| goal: at most 1.3 | ours / floor under Wine, over ours / wc -l on Linux | the same, start-ups taken off | by round: median (range) | start-ups off, by round | against the floor on both systems |"
  echo "|---|---|---|---|---|---|"
}

# near_one: a note where the floor on Linux is not within 10% of `wc -l`.
near_one() {
  awk -v floor="${ms[floor]}" -v wc="${ms[wc]}" 'BEGIN { r = floor / wc; if (r < 0.9 || r > 1.1)
    printf "\nNote: the floor takes %.2f of wc -l on Linux, not near 1: the goal'"'"'s figures count that too.\n", r }'
}

header() {
  echo
  echo "$1 ($(awk -v b="$(stat -c %s "$2")" 'BEGIN { printf "%.1f MB", b / 1e6 }'))"
  echo
  echo "| run | ours, CPU ms | floor, CPU ms | ours / floor | the same, start-ups taken off |"
  echo "|---|---|---|---|---|"
}

# tables PROGRAM: the rows and the goal's figures of an input, for PROGRAM (zelvarin or quilmo),
# whose runs measure named linux, PROGRAM32 and PROGRAM64.
tables() {
  local program=$1
  row "Linux: $program against wc -l" linux wc
  row "Linux: the floor against wc -l (near 1, or the floor is not wc -l's)" floor wc
  row "Linux: the floor in the programs' pieces against wc -l" programs-floor wc floor
  row "Wine: the 32-bit floor against the Linux floor (Wine's part)" floor32 floor
  row "Wine: $program.exe, 32-bit, against its floor" "${program}32" floor32
  row "Wine: the 64-bit floor against the Linux floor (Wine's part)" floor64 floor
  row "Wine: $program.exe, 64-bit, against its floor" "${program}64" floor64
  row "Wine: the 32-bit floor in the programs' pieces against the same on Linux" programs-floor32 programs-floor floor32 floor
  row "Wine: the 64-bit floor in the programs' pieces against the same on Linux" programs-floor64 programs-floor floor64 floor
  near_one
  goal_header
  goal "$program.exe, 32-bit" "${program}32" floor32 linux
  goal "$program.exe, 64-bit" "${program}64" floor64 linux
}

for input in ${INPUTS:-cells reports}; do
  mkdir -p "$work/$input"
  case $input in
  cells)
    "$generate" cells 100000 1000 20261222 >"$work/$input/grid.in"
    printf '0 0\n0\n\n' >"$work/$input/empty.in"
    measure cells "zelvarin, 10^8 short cell lines" \
      "wc=wc -l <grid.in" "wc-empty=wc -l <empty.in" \
      "floor=$work/read_floor <grid.in" "floor-empty=$work/read_floor <empty.in" \
      "programs-floor=$work/read_floor --programs <grid.in" \
      "linux=$zelvarin <grid.in" "linux-empty=$zelvarin <empty.in" \
      "floor32=$wine32 $work/read_floor32.exe <grid.in" "floor32-empty=$wine32 $work/read_floor32.exe <empty.in" \
      "programs-floor32=$wine32 $work/read_floor32.exe --programs <grid.in" \
      "zelvarin32=$wine32 $exe32/zelvarin/zelvarin.exe <grid.in" \
      "zelvarin32-empty=$wine32 $exe32/zelvarin/zelvarin.exe <empty.in" \
      "floor64=$wine64 $work/read_floor64.exe <grid.in" "floor64-empty=$wine64 $work/read_floor64.exe <empty.in" \
      "programs-floor64=$wine64 $work/read_floor64.exe --programs <grid.in" \
      "zelvarin64=$wine64 $exe64/zelvarin/zelvarin.exe <grid.in" \
      "zelvarin64-empty=$wine64 $exe64/zelvarin/zelvarin.exe <empty.in"
    header "zelvarin, 10^8 short cell lines" "$work/cells/grid.in"
    tables zelvarin
    ;;
  reports)
    "$generate" reports 50000000 5000000 20261222 >"$work/$input/quilmo.in"
    mkdir -p "$work/$input/empty"
    printf '1 1\n5\n2 1\n' >"$work/$input/empty/quilmo.in"
    measure reports "quilmo, 5 × 10^7 values and 5 × 10^6 reports" \
      "wc=wc -l <quilmo.in" "wc-empty=wc -l <empty/quilmo.in" \
      "floor=$work/read_floor quilmo.in" "floor-empty=$work/read_floor empty/quilmo.in" \
      "programs-floor=$work/read_floor --programs quilmo.in" \
      "linux=$quilmo" "linux-empty=sh -c 'cd empty && exec $quilmo'" \
      "floor32=$wine32 $work/read_floor32.exe quilmo.in" "floor32-empty=$wine32 $work/read_floor32.exe empty/quilmo.in" \
      "programs-floor32=$wine32 $work/read_floor32.exe --programs quilmo.in" \
      "quilmo32=$wine32 $exe32/quilmo/quilmo.exe" "quilmo32-empty=sh -c 'cd empty && exec $wine32 $exe32/quilmo/quilmo.exe'" \
      "floor64=$wine64 $work/read_floor64.exe quilmo.in" "floor64-empty=$wine64 $work/read_floor64.exe empty/quilmo.in" \
      "programs-floor64=$wine64 $work/read_floor64.exe --programs quilmo.in" \
      "quilmo64=$wine64 $exe64/quilmo/quilmo.exe" "quilmo64-empty=sh -c 'cd empty && exec $wine64 $exe64/quilmo/quilmo.exe'"
    header "quilmo, 5 × 10^7 values and 5 × 10^6 reports" "$work/reports/quilmo.in"
    tables quilmo
    ;;
  *)
    echo "wine_floor.sh: no input $input" >&2
    exit 1
    ;;
  esac
  rm -rf "${work:?}/$input"
done
