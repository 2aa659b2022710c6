#pragma once

#include <QString>

// --selftest=standard|extended|data|discover|FILE on the current backend, without a
// window: one line per wire and a summary on standard output. Returns the exit status:
// 0 every wire passed, 1 one failed (or no port), 2 a plug file that cannot be used.
int RunSelfTestCommand(const QString& plug);
