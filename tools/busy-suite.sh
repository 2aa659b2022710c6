#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs CTest beside busy loops, as on a developer's machine that builds something else
# meanwhile: a test that decides on how fast the machine is fails here.
#   tools/busy-suite.sh [-n LOOPS] [-b BUILD_DIR] [-- CTEST_ARGUMENTS...]
# Without CTest arguments it runs every test but the emulated PC's and the packaging
# ones. The loops end with the script however it ends; its status is CTest's.
set -euo pipefail

loops=3
build=build
usage() {
    echo "usage: $0 [-n LOOPS] [-b BUILD_DIR] [-- CTEST_ARGUMENTS...]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    -n) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage; loops=$2; shift 2 ;;
    -b) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --) shift; break ;;
    -h | --help) sed -n '3,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) usage ;;
    esac
done
if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "$0: no CTest tree in '$build'; build the project first (or name it with -b)" >&2
    exit 2
fi
if [ $# -eq 0 ]; then
    set -- -E '^(qemu_|ioport_permission_|package_)' -j"$(nproc)"
fi

pids=()
stopLoops() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap stopLoops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for ((i = 0; i < loops; ++i)); do
    yes >/dev/null &
    pids+=($!)
done

echo "busy-suite: $loops busy loops beside: ctest --test-dir $build $*" >&2
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure "$@" </dev/null || status=$?
exit "$status"
