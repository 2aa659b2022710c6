#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window on a Wayland compositor with no X11 at all (weston's headless backend):
#   check_wayland.sh KELVARO window          with Qt's Wayland plug-in, the window opens there
#   check_wayland.sh KELVARO without-plugin  with the plug-in hidden (in a mount namespace
#                                            of its own), status 3 and a line naming qt6-wayland
# Exit status 77 (skipped) when weston, or a mount namespace for the second, is not to be had.
set -euo pipefail
kelvaro=$1 mode=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

command -v weston >/dev/null || skip "weston is not installed"
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms
shopt -s nullglob
wayland_plugins=("$plugins"/libqwayland-*.so)
shopt -u nullglob

scratch=$(mktemp -d)
weston_pid=
cleanup() {
    [ -z "$weston_pid" ] || { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime
socket=kelvaro-test
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --no-config >"$scratch/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || { cat "$scratch/weston.log" >&2; fail "weston did not start"; }
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston made no socket"

# A Wayland session as a user has it: no DISPLAY, no platform named.
run_env=(env -u DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE WAYLAND_DISPLAY="$socket")

case $mode in
window)
    [ ${#wayland_plugins[@]} -gt 0 ] || fail "Qt's Wayland plug-in is not installed (package qt6-wayland)"
    # libwayland prints every request and event: the toplevel's title shows the window
    # was made there, the configure event that the compositor took it.
    "${run_env[@]}" WAYLAND_DEBUG=client "$kelvaro" --simulate 2>"$scratch/err.log" &
    pid=$!
    shown=
    for _ in $(seq 600); do
        if grep -q 'xdg_toplevel@[0-9]*\.set_title("Kelvaro' "$scratch/err.log" &&
           grep -q 'xdg_surface@[0-9]*\.configure(' "$scratch/err.log"; then
            shown=yes
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" && status=0 || status=$?
    grep -v '^\[' "$scratch/err.log" >&2 || true
    [ -n "$shown" ] || fail "no window reached the compositor (status $status)"
    ! grep -q 'no display' "$scratch/err.log" || fail "the program said it had no display"
    echo "window on Wayland: OK"
    ;;
without-plugin)
    if [ ${#wayland_plugins[@]} -gt 0 ]; then
        # A copy of the platform folder without the Wayland plug-ins, over the real one
        # (links would point back into the folder they hide).
        mkdir "$scratch/platforms"
        for plugin in "$plugins"/*.so; do
            case $plugin in */libqwayland-*) ;; *) cp "$plugin" "$scratch/platforms/" ;; esac
        done
        unshare -m true 2>/dev/null || skip "no mount namespace here to hide the plug-in in"
        runner=(unshare -m sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$scratch/platforms" "$plugins")
    else
        runner=()
    fi
    "${runner[@]}" "${run_env[@]}" "$kelvaro" --simulate --trace >"$scratch/out.log" 2>"$scratch/err.log" \
        && status=0 || status=$?
    [ "$status" -eq 3 ] || { cat "$scratch/err.log" >&2; fail "status $status, not 3"; }
    [ "$(wc -l <"$scratch/err.log")" -eq 1 ] || { cat "$scratch/err.log" >&2; fail "more than one line"; }
    grep -q "^kelvaro: no display: .*'wayland'.*qt6-wayland" "$scratch/err.log" \
        || { cat "$scratch/err.log" >&2; fail "the line does not name qt6-wayland"; }
    cat "$scratch/err.log"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
