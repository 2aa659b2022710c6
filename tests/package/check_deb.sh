#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with CPack and checks it: its control fields, that every
# file lies under /usr, and that it installs, runs and removes without a trace
# (into a scratch root with its own dpkg database, never the host's).
#   check_deb.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 id=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/kelvaro_"$version"_*.deb 2>/dev/null) || fail "no kelvaro_${version}_*.deb made"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvaro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
# Depends as dpkg-shlibdeps computes it: the libraries the program links, with versions.
depends=$(field Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for package in libc6 libstdc++6 libcap2 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    grep -qxF "$package" <<<"$depends_names" || fail "Depends lacks $package: $depends"
done
grep -q 'libqt6core6 (>= ' <<<"$depends" || fail "Depends has no computed versions: $depends"
recommends=$(field Recommends)
grep -qw qt6-wayland <<<"$recommends" || fail "Recommends lacks qt6-wayland: $recommends"
description=$(field Description)
[ "$(head -1 <<<"$description")" = "show and drive the pins of a PC parallel port" ] \
    || fail "Description synopsis: $(head -1 <<<"$description")"
[ "$(wc -l <<<"$description")" -ge 5 ] || fail "Description has no long text"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for file in ./usr/bin/kelvaro ./usr/lib/kelvaro/modules/kelvaro-sigrok.so ./usr/share/kelvaro/kelvaro.HLP \
            ./usr/share/applications/$id.desktop \
            ./usr/share/mime/packages/$id.xml \
            ./usr/share/metainfo/$id.metainfo.xml \
            ./usr/share/man/man1/kelvaro.1.gz \
            ./usr/share/doc/kelvaro/copyright ./usr/share/doc/kelvaro/changelog.gz \
            ./usr/share/icons/hicolor/scalable/apps/$id.svg \
            ./usr/lib/python3/dist-packages/kelvaro/__init__.py; do
    grep -qx "$file" <<<"$contents" || fail "$file missing from the package"
done
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print; bad=1} END {exit bad}' || fail "files not owned by root"

# Install, run, remove, in a root of its own.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null)
"${dpkg_root[@]}" -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
printed=$("$root/usr/bin/kelvaro" --version) || fail "installed program does not run"
[ "$printed" = "kelvaro $version" ] || fail "--version printed '$printed'"
"${dpkg_root[@]}" -r kelvaro >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -r failed"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
[ -z "$left" ] || fail "dpkg -r left behind: $left"
echo "Debian package: OK ($depends)"
