#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's "cmake --install build --prefix ~/.local" after ./run.sh: building the
# program alone (run.sh's target) must build everything an install copies from the
# build tree. The files made for the install are removed, the program target is built
# again (it is up to date, so only they are made), and the install must hold every
# file it held before.
#   check_run_install.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/full" >/dev/null
made=$(find "$build/packaging" -maxdepth 1 -name '*.gz'; find "$build" -name 'kelvaro-*.so' -not -path '*/CMakeFiles/*')
[ -n "$made" ] || fail "no file made for the install was found in $build"
# shellcheck disable=SC2086
rm -f $made
cmake --build "$build" --target kelvaro >"$scratch/build.log" 2>&1 \
    || { tail -20 "$scratch/build.log" >&2; fail "run.sh's build target failed"; }
cmake --install "$build" --prefix "$scratch/fresh" >"$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install after run.sh's build failed"; }
fresh=$(cd "$scratch/fresh" && find . -type f | sort)
full=$(cd "$scratch/full" && find . -type f | sort)
[ "$fresh" = "$full" ] || fail "after run.sh's build the installation differs from a full build's:
$(diff <(echo "$full") <(echo "$fresh") || true)"
echo "cmake --install after run.sh's build: $(echo "$fresh" | wc -l) files, as after a full build"
