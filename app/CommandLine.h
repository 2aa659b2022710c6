// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/DecodeCommand.h"
#include "app/PinCommands.h"
#include "app/PulseCommand.h"
#include "app/ServeCommand.h"
#include "port/AccessChoice.h"
#include "sim/SimulationConfig.h"

#include <QString>
#include <QStringList>
#include <optional>

struct LaunchOptions {
    bool simulate = false;
    std::vector<SimulatedPortSetup> simulatedPorts;
    std::vector<PortEntry> namedPorts; // --port, in the order given
    AccessMode access = AccessMode::Auto;
    bool trace = false;
    bool realtime = false;        // --realtime
    QString selfTest;             // --selftest: a plug name, "discover" or a plug file
    bool showHelp = false;
    bool showVersion = false;
    QString command;              // a command word given instead of the window, empty for none
    QStringList commandArguments; // the words after it
    PinCommandArguments pinArguments; // the options of get, set and watch, as given
    PinCommand pinCommand;            // get, set or watch, checked
    PulseArguments pulseArguments;    // the options of pulse, as given
    PulseCommand pulseCommand;        // pulse, checked
    DecodeCommand decodeCommand;      // decode, checked
    ServeArguments serveArguments;    // the options of serve, as given
    ServeCommand serveCommand;        // serve, checked
    std::optional<QString> namesFile; // --names; empty for none at all
    QStringList recordings;       // files to show, each in a timeline of its own
    QStringList recordingDecoders; // --decode given with them
    QStringList warnings;         // notes that do not stop the program, one line each
    QString error;                // a command line that must not start the program
    QString helpText;             // what --help prints; only when showHelp
};

// Reads the program's arguments without any display or port being touched. Anything it
// does not know is an error: a mistyped option must never reach a real port. Qt's own
// options (-platform, -style, ...) are let through to the toolkit.
LaunchOptions parseCommandLine(const QStringList& arguments);
