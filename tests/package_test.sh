#!/usr/bin/env bash
# Builds the .deb from this build tree, checks it with lintian, unpacks it into a scratch root
# and runs both programs from there on the shipped examples:
#   package_test.sh BUILD_DIR SOURCE_DIR [ARCH [EMULATOR...]]
# ARCH is the Debian architecture the package must be for (this machine's by default); a cross
# build's programs run under EMULATOR (qemu-user). Exits 77 (skipped) with the reason when
# lintian is not installed, after every other check.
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
doc=usr/share/doc/quilmo-zelvarin
for path in usr/bin/quilmo usr/bin/zelvarin usr/share/man/man1/quilmo.1.gz usr/share/man/man1/zelvarin.1.gz \
            $doc/README.md $doc/LICENSE $doc/copyright $doc/changelog.gz; do
  [ -e "$scratch/root/$path" ] || { echo "missing from the package: $path"; exit 1; }
done
# The manual pages are the sources', compressed.
for page in quilmo/quilmo.1 zelvarin/zelvarin.1; do
  gzip -dc "$scratch/root/usr/share/man/man1/$(basename "$page").gz" | cmp -s - "$source/$page" ||
    { echo "the package's $(basename "$page") is not $page"; exit 1; }
done
# The README shipped is about the installed programs: whatever it links to is in the package.
for link in $(grep -o '](\([^)]*\))' "$scratch/root/$doc/README.md" | sed 's/^](//; s/)$//'); do
  [ -e "$scratch/root/$doc/$link" ] || { echo "the package's README links to $link, which it lacks"; exit 1; }
done
# The dependencies come from the libraries the programs link, with the versions they need, in
# Debian's names for the target's packages.
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *"libc6 (>= "* ]] && [[ "$depends" != *:* ]] && [[ "$depends" != *-cross* ]] ||
  { echo "the package's Depends has no least version of libc6, or names a cross package: '$depends'"; exit 1; }

mkdir "$scratch/run"
cp "$source/examples/quilmo.in" "$scratch/run/"
(cd "$scratch/run" && "${emulator[@]}" "$scratch/root/usr/bin/quilmo" </dev/null >/dev/null)
report=$(cat "$scratch/run/quilmo.out")
# Values 10 20 30 40 50; report 1; shift 2 (slots 20 30 30 40 10, scratch 20); reports 1, 5, 6.
[ "$report" = "10 20 10 20 " ] || { echo "quilmo from the package wrote: '$report'"; exit 1; }

reply=$("${emulator[@]}" "$scratch/root/usr/bin/zelvarin" <"$source/examples/zelvarin.in" | od -An -c | tr -s ' ')
[ "$reply" = " 4 5 1 5 4 \r \n" ] || { echo "zelvarin from the package replied: '$reply'"; exit 1; }

# The distribution's own checks: any error or warning fails (lintian says nothing when clean;
# as root it also warns that it runs as root).
if ! command -v lintian >/dev/null; then
  echo "skipped: lintian is not installed (Debian: lintian); everything else about $(basename "$deb") is ok"
  exit 77
fi
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian.log" >"$scratch/lintian.found" || true
if [ "${status:-0}" != 0 ] || [ -s "$scratch/lintian.found" ]; then
  echo "lintian on $(basename "$deb"):"
  cat "$scratch/lintian.log"
  exit 1
fi
echo "package ok: $(basename "$deb")"
