#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs as built look for their shared libraries in the system's folders only:
# no RUNPATH or RPATH entry that is empty or relative, which the loader takes as the
# current folder. The README has people run build/kelvaro with sudo, or give it
# capabilities with setcap; a library planted where they stand must not be loaded.
#   check_runpath.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
    paths=$(readelf -d "$program" | sed -n -E 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]$/\2/p')
    [ -z "$paths" ] && continue
    IFS=: read -r -a entries <<< "$paths:"
    for entry in "${entries[@]}"; do
        case "$entry" in
        /*) ;;
        *) echo "FAIL: $program looks for libraries in '${entry:-the current folder}' (search path '$paths')" >&2
           status=1
           break ;;
        esac
    done
done
[ $status -eq 0 ] && echo "no program looks for libraries outside absolute folders: $*"
exit $status
