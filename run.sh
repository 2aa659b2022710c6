#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program alone (the tests are test.sh's), and
# starts Kelvaro on a simulated port.
# Extra arguments go to the program, e.g. ./run.sh --trace
set -euo pipefail
cd "$(dirname "$0")"
. tools/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
build_project kelvaro
exec ./build/kelvaro --simulate "$@"
