// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's pictures, as the image cache knows them.
enum ImageId : int {
    IDB_CONNECTOR = 129,
    IDB_PIN_GROUND = 130,
    IDB_STATUS_LOW = 131,
    IDB_STATUS_HIGH = 132,
    IDB_DATA_LOW = 133,
    IDB_DATA_HIGH = 134,
    IDB_CONTROL_LOW = 137,
    IDB_CONTROL_HIGH = 138,
    IDB_CONNECTOR_NUMBERED = 149,
    IDB_LOGO = 153,
};
