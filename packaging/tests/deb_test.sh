#!/usr/bin/env bash
# The Debian package: its control fields, its dependencies read off the linked libraries, the same files as
# `make install`, and an install into a throw-away root that removal leaves empty again.
# Usage: deb_test.sh <quellmir_0.1.0_amd64.deb>
set -euo pipefail
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
id=app.quellmir.desktop
fail=0
bad() { echo "FAIL $*"; fail=1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quellmir ] || bad "package name: $(field Package)"
[ "$(field Version)" = 0.1.0 ] || bad "version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || bad "architecture: $(field Architecture)"
depends="$(field Depends)"
for lib in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libnotify4 libayatana-appindicator3-1 libbrotli1; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || bad "Depends lacks $lib: $depends"
done
dpkg-deb --info "$deb" >/dev/null || bad "dpkg-deb --info fails"

expected="$(printf '%s\n' \
  usr/bin/quellmir \
  usr/share/applications/$id.desktop \
  usr/share/icons/hicolor/128x128/apps/$id.png \
  usr/share/icons/hicolor/256x256/apps/$id.png \
  usr/share/icons/hicolor/32x32/apps/$id.png \
  usr/share/icons/hicolor/scalable/apps/$id.svg \
  usr/share/metainfo/$id.metainfo.xml | sort)"
files="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)"
if [ "$files" != "$expected" ]; then
  bad "the package's files differ from the install layout"
  diff <(echo "$expected") <(echo "$files") || true
fi

# Install into an empty root with its own package database, then remove it again.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@"; }
before="$(cd "$root" && find . | sort)"
if dpkg_root -i "$deb" >"$root.log" 2>&1; then
  for f in $expected; do [ -f "$root/$f" ] || bad "installed package lacks /$f"; done
  [ -x "$root/usr/bin/quellmir" ] || bad "the packaged program is not executable"
  grep -qx "Name=Quellmir" "$root/usr/share/applications/$id.desktop" || bad "the menu entry is not named Quellmir"
  dpkg_root --purge quellmir >>"$root.log" 2>&1 || bad "removing the package fails: $(cat "$root.log")"
  # The package database keeps its own bookkeeping files; everything else must be gone.
  after="$(cd "$root" && find . -not -path './var/lib/dpkg/*' | sort)"
  left="$(comm -13 <(echo "$before" | grep -v '^./var/lib/dpkg/') <(echo "$after"))"
  [ -z "$left" ] || bad "removal left behind: $left"
else
  bad "installing the package fails: $(cat "$root.log")"
fi
rm -f "$root.log"

[ $fail = 0 ] && echo "all checks passed"
exit $fail
