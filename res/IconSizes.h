// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's icon (res/images/kelvaro.svg) is also kept as a bitmap of each
// of these sizes: the window takes them, and they go into the icon theme.
constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128};
