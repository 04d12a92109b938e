#!/usr/bin/env bash
# Fails when man finds anything to warn about in the manual pages given.
set -euo pipefail
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page:"; echo "$warnings"; exit 1; }
done
echo "manual pages ok: $#"
