// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class PortSession;

// --selftest=standard|extended|data|discover|FILE on the session's backend, without a
// window: one line per wire and a summary on standard output. Returns the exit status:
// 0 every wire passed, 1 one failed (or no port), 2 a plug file that cannot be used.
int runSelfTestCommand(PortSession& session, const QString& plug);
