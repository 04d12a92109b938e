#!/usr/bin/env bash
# Checks the manual pages: man finds nothing to warn about in them, and each page names every
# message its program can print, so that a reader of the page alone can decode any of them.
#   man_test.sh SOURCE_DIR
# Exits 77 (skipped) with the reason when man or groff is not installed.
set -euo pipefail
source=$1
for tool in man groff; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (Debian: man-db, groff-base)"; exit 77; }
done
quilmo_page=$source/quilmo/quilmo.1
zelvarin_page=$source/zelvarin/zelvarin.1

for page in "$quilmo_page" "$zelvarin_page"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page:"; echo "$warnings"; exit 1; }
done

failed=0
# The page as plain text on one line, without hyphenation, runs of blanks as one blank.
flat() { groff -t -man -Tascii -P-cbou -rHY=0 -rLL=5000n "$1" 2>/dev/null | tr -s ' \n' '  '; }
# has PAGE_TEXT WHAT FRAGMENT: fails the test when the page's text lacks the fragment.
has() {
  local fragment
  fragment=$(printf '%s' "$3" | tr -s ' ' ' ' | sed 's/^ //; s/ $//')
  [[ "$1" == *"$fragment"* ]] || { echo "$2: \"$fragment\" is not in the manual page"; failed=1; }
}
# The string literals of the files given, comments left out, without their escapes (\n, \r).
# A file that is not there fails the test, rather than leaving its messages unchecked.
literals() {
  local file
  for file in "$@"; do
    [ -f "$file" ] || echo "the source file $file, which is missing"
  done
  sed 's@//.*@@' "$@" | grep -v '^#include' | grep -o '"\([^"\\]\|\\.\)*"' | sed 's/^"//; s/"$//; s/\\.//g'
}

# quilmo: every piece of text its messages are made of. Literals that are no text of a message
# (file modes, formats) are named here; anything else new in
# these files must be in the page.
quilmo_text=$(flat "$quilmo_page")
quilmo_sources=("$source"/quilmo/main.cpp "$source"/quilmo/query_run.cpp "$source"/quilmo/diagnosed_reading.cpp
                "$source"/quilmo/number_reader.cpp
                "$source"/quilmo/platform_posix.cpp "$source"/quilmo/platform_windows.cpp
                "$source"/processor/form_choice.hpp)
while IFS= read -r literal; do
  case $literal in
  r | w | rb | wb | 'quilmo: %s' | 'quilmo: %.*s' | 'quilmo: %s: %s: %s' | '%s%s') continue ;; # file modes, formats
  read | 'not read') continue ;; # the reader's names for a read that worked or never ran
  esac
  [[ "$literal" == *[A-Za-z]* ]] || continue # separators alone
  has "$quilmo_text" quilmo "$literal"
done < <(literals "${quilmo_sources[@]}" | sort -u)

# zelvarin: the position of each check, every message of the report and the program's own
# error codes.
zelvarin_text=$(flat "$zelvarin_page")
positions=$(grep -o '= 0x[0-9A-Fa-f]\{8\}' "$source/zelvarin/entry_routine.hpp" | sed 's/= 0x//')
[ "$(wc -w <<<"$positions")" = 6 ] || { echo "zelvarin: six check positions expected in entry_routine.hpp"; exit 1; }
for position in $positions; do
  has "$zelvarin_text" "zelvarin's check position" "$position"
done
while IFS= read -r literal; do
  case $literal in
  '%08X' | '%s' | 'I/O error %d' | /proc/self/exe | 'zelvarin: %s') continue ;; # formats (the page has "I/O error N"), a path
  esac
  [[ "$literal" == *[A-Za-z]* ]] || continue
  has "$zelvarin_text" zelvarin "$literal"
done < <(literals "$source"/zelvarin/{main,entry_routine,runtime}.cpp "$source"/zelvarin/platform_*.cpp \
                  "$source"/processor/form_choice.hpp | sort -u)
for code in $(sed -n 's/^inline constexpr int error_[a-z_]* = \([0-9]*\);$/\1/p' "$source/zelvarin/runtime.hpp"); do
  [[ " $zelvarin_text " =~ [^0-9]$code[^0-9] ]] ||
    { echo "zelvarin: error code $code is not in the manual page"; failed=1; }
done

[ "$failed" = 0 ] || exit 1
echo "manual pages ok: 2"
