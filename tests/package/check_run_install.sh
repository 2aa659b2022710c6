#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's "cmake --install build --prefix ~/.local" after ./run.sh: a fresh
# build tree built as run.sh builds it (the program alone) installs every file a
# full build installs.
#   check_run_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
tree=$build/run-sh-tree
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$tree"
# run.sh's own build step, into the fresh tree.
(cd "$source_dir" && . tools/ensure-packages.sh && KELVARO_BUILD_DIR=$tree build_project kelvaro) \
    >"$scratch/build.log" 2>&1 || { tail -20 "$scratch/build.log" >&2; fail "run.sh's build failed"; }
cmake --install "$tree" --prefix "$scratch/fresh" >"$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install after run.sh's build failed"; }
cmake --install "$build" --prefix "$scratch/full" >/dev/null
fresh=$(cd "$scratch/fresh" && find . -type f | sort)
full=$(cd "$scratch/full" && find . -type f | sort)
[ "$fresh" = "$full" ] || fail "after run.sh's build the installation differs from a full build's:
$(diff <(echo "$full") <(echo "$fresh") || true)"
echo "cmake --install after run.sh's build: $(echo "$fresh" | wc -l) files, as after a full build"
