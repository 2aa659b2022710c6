// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SIGINT, SIGTERM and SIGHUP as a request to stop, for the commands without a window:
// the handler only notes the signal, and the command puts back what it changed before
// it ends. A signal that was ignored when the program started stays ignored (nohup, a
// background job of a script). SIGPIPE is ignored: a closed pipe is a write error.
void catchStopSignals();

// The signal that asked to stop, 0 while none has.
int stopSignal();

// Back to no signal noted, for tests that stop more than one command.
void forgetStopSignal();

// True when the signal was ignored at start: such a signal is left that way.
bool ignoredAtStart(int signal);
