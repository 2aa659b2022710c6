// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// kelvaro pulse CODE [--width=8ms] [--count=N --every=1s] [--rest=BYTE]: an event code
// on the data lines for a measured time, then the byte that was there before.
struct PulseCommand {
    bool requested = false;
    std::uint8_t code = 0;
    std::int64_t widthNs = 8'000'000;
    int count = 1;
    std::int64_t everyNs = 0;         // from the start of one pulse to the next
    std::optional<std::uint8_t> rest; // empty: what the data register holds
};

// The options of pulse as given.
struct PulseArguments {
    std::optional<QString> width;
    std::optional<QString> count;
    std::optional<QString> every;
    std::optional<QString> rest;
    bool realtime = false;
};

// positional holds the command word and what follows it. Returns one line saying
// what is wrong, or nothing; touches no port. --realtime goes with pulse, with
// --selftest (selfTest), with watch and with the window.
QString parsePulseCommand(const QStringList& positional, const PulseArguments& arguments, bool selfTest,
                          PulseCommand& command);

// Runs the pulses on the port a command uses and prints what they measured. Before
// the first: one read of the control register (data lines that are inputs refuse the
// pulse) and, without --rest, one of the data register; a code equal to the rest value
// is refused, as no line would change. Each pulse is then two writes. SIGINT, SIGTERM
// and SIGHUP end the run with the rest value written back.
// Returns the exit status: 0 done, 1 no port or a port that cannot show the pulse
// (nothing written), 128 + the signal's number when one stopped it.
int runPulseCommand(PortSession& session, const PulseCommand& command);
