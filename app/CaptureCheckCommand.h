// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PortSession;

// --selftest=capture: samples the first port found for a few seconds, as a capture
// would, and says what this machine can capture now. Only reads the port. Returns the
// exit status: 0 with figures, 1 without a port.
int runCaptureCheckCommand(PortSession& session);
