# Sourced by the benchmark scripts: builds the programs in Release and, where the cross
# compiler, Wine and WINDOWS (default 1) allow, the 32-bit Windows programs too; makes the
# scratch folder $work (removed at exit) and the helpers every script uses.
#   needs TOOL... (before sourcing: bench_tools="hyperfine ...")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
for tool in ${bench_tools:-hyperfine}; do
  command -v "$tool" >/dev/null || { echo "$(basename "$0"): needs $tool" >&2; exit 1; }
done

# quietly COMMAND...: runs it with its output kept back, which it shows when the command fails.
quietly() {
  local log
  log=$(mktemp)
  "$@" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; echo "$(basename "$0"): failed: $*" >&2; exit 1; }
  rm -f "$log"
}

quietly cmake --preset release
quietly cmake --build --preset release
bin=$root/build/release
quilmo=$bin/quilmo/quilmo
zelvarin=$bin/zelvarin/zelvarin
generate=$bin/bench/generate
literal=$bin/bench/literal

windows=${WINDOWS:-1}
if [ "$windows" = 1 ] && command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  quietly cmake --preset windows-programs
  quietly cmake --build --preset windows-programs
  quilmo_exe=$root/build/windows-programs/quilmo/quilmo.exe
  zelvarin_exe=$root/build/windows-programs/zelvarin/zelvarin.exe
  export WINEDEBUG=-all WINEPREFIX=$root/build/windows-programs/wine-prefix
  [ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1
  # One wine server for the whole run, so that no case pays for starting it; a server that
  # still runs (from the prefix's set-up, or another run) ends first.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
else
  windows=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$work"; [ "$windows" = 1 ] && wineserver -k || true' EXIT

# The median of RUNS hyperfine runs (one warm-up) of COMMAND in DIR, in seconds:
#   median_seconds DIR COMMAND
median_seconds() {
  (cd "$1" && hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/point.csv" "$2" >/dev/null)
  awk -F, 'NR == 2 { print $4 }' "$work/point.csv"
}

# Wine's own start-up, measured on a zelvarin.exe run on an empty grid, in seconds (0 without
# the Windows programs); it comes off every Windows time.
wine_start=0
if [ "$windows" = 1 ]; then
  mkdir -p "$work/empty"
  printf '0 0\n0\n\n' >"$work/empty/grid.in"
  wine_start=$(runs=$((runs * 2)) median_seconds "$work/empty" "wine $zelvarin_exe <grid.in")
fi
minus_start() { awk -v t="$1" -v s="$wine_start" 'BEGIN { printf "%.6f", t - s }'; }
