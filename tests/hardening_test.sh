#!/usr/bin/env bash
# Reads the ELF file of each program and fails unless it has the hardening the build gives the
# Linux programs (cmake/Hardening.cmake): a position-independent executable, RELRO with every
# symbol bound at start (BIND_NOW), stack protection (the program's own functions call
# __stack_chk_fail) and checked buffer functions (__*_chk):
#   hardening_test.sh OBJDUMP [--static] PROGRAM...
# OBJDUMP is the target's objdump. --static: the programs are linked statically (-static),
# without PIE and without a dynamic section; they load at a fixed address and have no symbols
# to bind, and only the rest is asked.
set -euo pipefail
objdump=$1
shift
static=0
if [ "${1:-}" = --static ]; then
  static=1
  shift
fi
failed=0
fail() { echo "$1: $2"; failed=1; }
for program in "$@"; do
  name=$(basename "$program")
  grep -q 'GNU_RELRO' <<<"$(readelf -lW "$program")" || fail "$name" "no RELRO segment (link with -z relro)"
  # A static program carries the C library's own calls to it: only the program's count.
  "$objdump" -d --no-show-raw-insn "$program" |
    awk '/^[0-9a-f]+ <.*>:$/ { function_name = $2 }
         /<__stack_chk_fail(@plt)?>/ && function_name ~ /(quilmo|zelvarin)/ { found = 1 }
         END { exit !found }' ||
    fail "$name" "no stack protection (-fstack-protector-strong)"
  grep -E ' __[a-z0-9_]+_chk(@|$| )' <<<"$(readelf -sW "$program")" | grep -v __stack_chk_ >/dev/null ||
    fail "$name" "no checked buffer functions (-D_FORTIFY_SOURCE with optimization)"
  header=$(readelf -hW "$program")
  dynamic=$(readelf -dW "$program")
  if [ "$static" = 1 ]; then
    grep -q 'Type: *EXEC' <<<"$header" || fail "$name" "not a static executable"
    continue
  fi
  grep -q 'Type: *DYN' <<<"$header" || fail "$name" "not position-independent (-fPIE -pie)"
  grep -Eq '\(FLAGS_1\).*PIE' <<<"$dynamic" || fail "$name" "not marked as a PIE (a shared library?)"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$name" "symbols bound lazily (link with -z now)"
done
[ "$failed" = 0 ] && echo "hardened: $*"
exit "$failed"
