// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace {

// Written only by the handler and read by the command; a second signal overwrites the first, and
// it stays set until forgetStopSignal.
volatile std::sig_atomic_t s_stopSignal = 0;

extern "C" void onStopSignal(int signal)
{
    s_stopSignal = signal;
}

} // namespace

bool ignoredAtStart(int signal)
{
    struct sigaction current {};
    // Only reads the disposition; a failed query counts as not ignored.
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a sleep ends at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (!ignoredAtStart(signal))
            sigaction(signal, &action, nullptr);
    }
    // Ignored in every case, even when it was not ignored at start.
    std::signal(SIGPIPE, SIG_IGN);
}

int stopSignal()
{
    return s_stopSignal;
}

void forgetStopSignal()
{
    s_stopSignal = 0;
}
