#!/usr/bin/env bash
# Builds the .deb from this build tree, unpacks it into a scratch root and runs both programs
# from there on the shipped examples:  package_test.sh BUILD_DIR SOURCE_DIR [ARCH [EMULATOR...]]
# ARCH is the Debian architecture the package must be for (this machine's by default); a
# cross build's programs run under EMULATOR (qemu-user).
set -euo pipefail
build=$1 source=$2
arch=${3:-$(dpkg --print-architecture)}
shift $(($# < 3 ? $# : 3))
emulator=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
[ "$(basename "$deb")" = "quilmo-zelvarin_$(dpkg-deb -f "$deb" Version)_$arch.deb" ] ||
  { echo "not named as a package for $arch: $(basename "$deb")"; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] ||
  { echo "package for $(dpkg-deb -f "$deb" Architecture), not $arch"; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
for path in usr/bin/quilmo usr/bin/zelvarin usr/share/man/man1/quilmo.1 usr/share/man/man1/zelvarin.1 \
            usr/share/doc/quilmo-zelvarin/README.md usr/share/doc/quilmo-zelvarin/LICENSE; do
  [ -e "$scratch/root/$path" ] || { echo "missing from the package: $path"; exit 1; }
done

mkdir "$scratch/run"
cp "$source/examples/quilmo.in" "$scratch/run/"
(cd "$scratch/run" && "${emulator[@]}" "$scratch/root/usr/bin/quilmo" </dev/null >/dev/null)
report=$(cat "$scratch/run/quilmo.out")
# Values 10 20 30 40 50; report 1; shift 2 (slots 20 30 30 40 10, scratch 20); reports 1, 5, 6.
[ "$report" = "10 20 10 20 " ] || { echo "quilmo from the package wrote: '$report'"; exit 1; }

reply=$("${emulator[@]}" "$scratch/root/usr/bin/zelvarin" <"$source/examples/zelvarin.in" | od -An -c | tr -s ' ')
[ "$reply" = " 4 5 1 5 4 \r \n" ] || { echo "zelvarin from the package replied: '$reply'"; exit 1; }
echo "package ok: $(basename "$deb")"
