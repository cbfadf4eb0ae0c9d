#!/usr/bin/env bash
# The menu entry and software-centre metadata validate; an install into a staging root lays out exactly the
# program, the entry, the icons at their sizes and the metadata; the installed program runs; uninstall
# leaves nothing behind.
# Usage: install_test.sh <cmake build dir> <python3> <artifact dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$1" python="$2" artifacts="$3"
id=app.quellmir.desktop
fail=0
bad() { echo "FAIL $*"; fail=1; }

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
desktop-file-validate "$repo/packaging/linux/$id.desktop" || bad "the desktop entry does not validate"
appstreamcli validate --no-net "$repo/packaging/linux/$id.metainfo.xml" || bad "the metainfo does not validate"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local >/dev/null
expected="$(printf '%s\n' \
  usr/local/bin/quellmir \
  usr/local/share/applications/$id.desktop \
  usr/local/share/icons/hicolor/128x128/apps/$id.png \
  usr/local/share/icons/hicolor/256x256/apps/$id.png \
  usr/local/share/icons/hicolor/32x32/apps/$id.png \
  usr/local/share/icons/hicolor/scalable/apps/$id.svg \
  usr/local/share/metainfo/$id.metainfo.xml | sort)"
actual="$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)"
if [ "$actual" != "$expected" ]; then
  bad "the install tree differs from the expected layout"
  diff <(echo "$expected") <(echo "$actual") || true
fi
[ -x "$stage/usr/local/bin/quellmir" ] || bad "the installed program is not executable"

# Each PNG sits in the folder of its own pixel size.
"$python" - "$stage/usr/local/share/icons/hicolor" "$id" <<'PY' || bad "an icon is not the size of its folder"
import struct, sys, os
root, name = sys.argv[1], sys.argv[2]
ok = True
for size in ("32x32", "128x128", "256x256"):
    with open(os.path.join(root, size, "apps", name + ".png"), "rb") as f:
        head = f.read(24)
    w, h = struct.unpack(">II", head[16:24])
    if head[:8] != b"\x89PNG\r\n\x1a\n" or f"{w}x{h}" != size:
        print(f"  {size}: {w}x{h}"); ok = False
sys.exit(0 if ok else 1)
PY

# The menu entry starts the program by the name it is installed under.
grep -qx "Exec=quellmir" "$stage/usr/local/share/applications/$id.desktop" || bad "Exec does not name the installed program"

# The installed program under a virtual display (skips, as the other end-to-end drivers do, without Xvfb).
set +e
sh "$repo/src/tests/e2e/run.sh" "$python" "$here/installed_e2e.py" "$stage/usr/local/bin/quellmir" "$artifacts"
rc=$?
set -e
[ $rc = 0 ] || [ $rc = 77 ] || bad "the installed program's run failed ($rc)"

DESTDIR="$stage" cmake -DPREFIX=/usr/local -P "$repo/packaging/uninstall.cmake" >/dev/null
left="$(cd "$stage" && find . -type f -o -type l)"
[ -z "$left" ] || bad "uninstall left files behind: $left"

[ $fail = 0 ] && echo "all checks passed"
exit $fail
