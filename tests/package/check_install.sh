#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix, checks that every file is in its place,
# that the menu entry, the AppStream data and the manual page validate, and that
# the program still runs after the whole prefix has been moved elsewhere.
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION APP_ID
set -euo pipefail
build=$1 source_dir=$2 version=$3 id=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/first
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
    bin/kelvaro
    lib/kelvaro/modules/kelvaro-sigrok.so
    share/kelvaro/kelvaro.HLP
    share/applications/$id.desktop
    share/mime/packages/$id.xml
    share/metainfo/$id.metainfo.xml
    share/man/man1/kelvaro.1.gz
    share/doc/kelvaro/copyright
    share/doc/kelvaro/changelog.gz
    share/icons/hicolor/scalable/apps/$id.svg
    lib/python3/dist-packages/kelvaro/__init__.py
    lib/python3/dist-packages/kelvaro/parallel.py
)
for size in 16 32 48 64 128; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
[ -x "$prefix/bin/kelvaro" ] || fail "bin/kelvaro is not executable"
# Its libraries all come from the system: it needs no search path of its own.
! readelf -d "$prefix/bin/kelvaro" | grep -E '\((RUNPATH|RPATH)\)' || fail "bin/kelvaro carries a library search path"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry does not validate"
grep -qx "Exec=kelvaro %f" "$prefix/share/applications/$id.desktop" || fail "desktop entry: Exec takes no file"
grep -qx "MimeType=text/x-vcd;text/csv;" "$prefix/share/applications/$id.desktop" || fail "desktop entry: wrong MimeType"
python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" "$prefix/share/mime/packages/$id.xml" \
    || fail "the VCD type does not parse"
grep -qx "Categories=Development;Electronics;" "$prefix/share/applications/$id.desktop" \
    || fail "desktop entry: wrong Categories"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop entry: wrong Icon"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "AppStream data does not validate"; }
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$prefix/share/metainfo/$id.metainfo.xml" \
    || fail "AppStream data: no project_license GPL-3.0-or-later"
# Debian's changelog format, read back by Debian's own parser.
zcat "$prefix/share/doc/kelvaro/changelog.gz" >"$scratch/changelog"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] || fail "changelog: not version $version"
# Every screenshot the AppStream data names is one the README shows and docs/ holds.
for shot in $(grep -o 'docs/[a-z0-9-]*\.png' "$prefix/share/metainfo/$id.metainfo.xml"); do
    [ -f "$source_dir/$shot" ] || fail "AppStream screenshot $shot is not in the source tree"
    grep -q "($shot)" "$source_dir/README.md" || fail "AppStream screenshot $shot is not in the README"
done

warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/man/man1/kelvaro.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"
MANWIDTH=80 man -l "$prefix/share/man/man1/kelvaro.1.gz" 2>/dev/null | grep -q "HARDWARE ACCESS" \
    || fail "manual page has no hardware-access section"

# The Python module imports with Debian's python3 from where it was installed.
if [ -x /usr/bin/python3 ]; then
    PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
        'import kelvaro, sys; sys.exit(0 if kelvaro.ParallelPort and kelvaro.PROTOCOL_VERSION == 1 else 1)' \
        || fail "the installed Python module does not import"
fi

# A moved prefix keeps working: the program finds nothing by absolute path.
mv "$prefix" "$scratch/moved"
printed=$("$scratch/moved/bin/kelvaro" --version) || fail "the moved program does not run"
[ "$printed" = "kelvaro $version" ] || fail "--version printed '$printed'"
# ... and its decoder module, from its own folder.
decoders=$("$scratch/moved/bin/kelvaro" decode --decode=list) || fail "the moved program cannot list its decoders"
grep -q '^spi - ' <<<"$decoders" || fail "the moved program finds no decoders"
echo "install tree, validators and moved prefix: OK"
