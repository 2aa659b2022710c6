// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinLook.h"

#include "res/ImageIds.h"

#include <array>

namespace {

// Indexed by PinKind: green data, yellow status, cyan control, grey ground.
constexpr std::array<PinLook, 4> LOOKS = {{
    {IDB_DATA_LOW, IDB_DATA_HIGH},
    {IDB_STATUS_LOW, IDB_STATUS_HIGH},
    {IDB_CONTROL_LOW, IDB_CONTROL_HIGH},
    {IDB_PIN_GROUND, IDB_PIN_GROUND},
}};

} // namespace

const PinLook& pinLookOf(PinKind kind)
{
    return LOOKS[static_cast<std::size_t>(kind)];
}
