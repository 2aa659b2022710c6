// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinMap.h"

// How the discs of a kind of pin look: the image of its "0" and of its "1" (the "G"
// disc twice for ground).
struct PinLook {
    int lowImage;
    int highImage;
};

const PinLook& pinLookOf(PinKind kind);
