// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

// watch --input: turns the data lines of the port to input as In does in the window
// (the bidirectional test first, to learn how), and says so on standard error. Lines
// that are inputs already are left alone. False, with the port as it was, when the
// port cannot turn them.
bool turnDataLinesToInput(PortSession& session, PortAddress base);
