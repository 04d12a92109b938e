#!/usr/bin/env bash
# Fuzzes one target for a bounded time, starting from its seed corpus, which stays as it is:
#   run-fuzzer.sh TARGET CORPUS SECONDS
# A finding is left as crash-* in the current folder and fails the run.
set -euo pipefail
target=$1 seeds=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$seeds"/. "$work"/
"$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work"
