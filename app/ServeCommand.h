// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <sys/types.h>

// kelvaro serve: holds the port and takes requests of the line protocol, one per
// line, on a Unix socket and on standard input (answers on standard output).
struct ServeCommand {
    bool requested = false;
    bool window = false;        // --accept-codes: the window takes the requests from its start
    bool socket = true;         // false: --socket=none, standard input alone
    std::string socketPath;     // empty: the default one in the runtime folder
    std::optional<gid_t> group; // --socket-group: 0660 for this group
    std::string groupName;
};

// The options of serve as given.
struct ServeArguments {
    bool acceptCodes = false;
    std::optional<QString> socket;
    std::optional<QString> socketGroup;
};

// positional holds the command word and what follows it. The socket's options go with
// serve and with the window's --accept-codes. Returns one line saying what is wrong, or
// nothing; touches no port.
QString parseServeCommand(const QStringList& positional, const ServeArguments& arguments, ServeCommand& command);

// Serves until SIGINT, SIGTERM or SIGHUP (or, with --socket=none, the end of standard
// input): a pulse then running is cut short with its rest value written back, and the
// socket file is removed. Returns the exit status: 0 after such an end, 1 when there
// is no port or the socket cannot be made (or another server answers on it).
int runServeCommand(PortSession& session, const ServeCommand& command);
