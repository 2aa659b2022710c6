# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages named as arguments when any is missing.
# Sourced by run.sh and test.sh; works as root or through sudo, without a terminal.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages: ${missing[*]}. Install them as root, then run this again." >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building and running the program needs.
# The dialogs are laid out for DejaVu Sans, the usual desktop font.
BUILD_PACKAGES=(g++ make cmake qt6-base-dev qt6-base-dev-tools libqt6test6 libcap-dev fonts-dejavu-core)
# The icon is drawn as SVG; the image generator and the icon test render it.
BUILD_PACKAGES+=(qt6-svg-dev)
# The protocol decoders: libsigrokdecode (with its Python decoders), found by pkg-config.
BUILD_PACKAGES+=(libsigrokdecode-dev pkgconf)
# The window's platform plug-in for Wayland desktops (X11's comes with Qt itself).
BUILD_PACKAGES+=(qt6-wayland)
# What the emulated-PC test of the direct I/O backend needs besides.
EMULATOR_PACKAGES=(qemu-system-x86 linux-image-amd64 cpio xz-utils)
# The benchmark counts start-up instructions with valgrind's callgrind.
BENCH_PACKAGES=(valgrind)
# What the checks of the installed files and of the Debian package need besides.
PACKAGING_PACKAGES=(desktop-file-utils appstream man-db dpkg-dev lintian)
# The window on a Wayland compositor without X11: weston's headless backend.
PACKAGING_PACKAGES+=(weston)
# The decoding tests compare Kelvaro's annotations with sigrok-cli's for the same file.
PACKAGING_PACKAGES+=(sigrok-cli)
# The translations test runs lupdate over the sources.
PACKAGING_PACKAGES+=(qt6-l10n-tools)
# The Python module is tested, and its latency measured, with Debian's python3.
PACKAGING_PACKAGES+=(python3)
BENCH_PACKAGES+=(python3)

# Configures and builds into build/ (or KELVARO_BUILD_DIR): the targets named as
# arguments, or everything.
build_project() {
    local targets=()
    local tree=${KELVARO_BUILD_DIR:-build}
    [ $# -eq 0 ] || targets=(--target "$@")
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$tree" -j"$(nproc)" "${targets[@]}"
}
