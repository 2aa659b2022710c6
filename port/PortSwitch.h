// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

// Makes another port of the table current. The port left behind gets its data lines
// back as outputs (the shadows still describe it) and, if it is another chip, the
// ECR mode it had. The direction starts unknown on the new port.
void switchPort(PortSession& session, PortAddress next);

// A port whose data lines an earlier run left as inputs is shown so, never turned:
// true, with the direction taken over, when the control shadow holds them as inputs.
bool adoptDirectionOfCurrentPort(PortSession& session);
