// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ServeCommand.h"

#include "app/ConsoleLines.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "kelvaro/Version.h"
#include "text/PrintableText.h"
#include "server/LineServer.h"
#include "server/Protocol.h"
#include "server/RequestHandler.h"
#include "server/SessionTarget.h"
#include "server/SocketFile.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <memory>
#include <unistd.h>

namespace {

// Round-trips through std::string so that every echo of user text in an error line is quoted by
// QuotedText, as the other commands quote theirs.
QString echo(const QString& text)
{
    return QString::fromStdString(QuotedText(text.toStdString()));
}

// A group by name, or by number.
std::optional<gid_t> findGroup(const QString& name)
{
    // The name is tried first, so a group literally named "100" wins over group id 100; a number
    // counts only when getgrgid finds such a group, so "wheel2" or "-1" give nothing.
    const QByteArray text = name.toLocal8Bit();
    if (const group* entry = getgrnam(text.constData()))
        return entry->gr_gid;
    bool number = false;
    const uint id = name.toUInt(&number);
    if (number && getgrgid(static_cast<gid_t>(id)))
        return static_cast<gid_t>(id);
    return std::nullopt;
}

} // namespace

QString parseServeCommand(const QStringList& positional, const ServeArguments& arguments, ServeCommand& command)
{
    // Reset first: every early return below leaves the command partly filled, and a caller that
    // looks only at requested and window then sees defaults.
    command = ServeCommand{};
    const bool isServe = !positional.isEmpty() && positional.first() == QLatin1String("serve");
    // --accept-codes alone means the window serves; with any command word after it the line is
    // refused, even with serve.
    if (arguments.acceptCodes) {
        if (!positional.isEmpty())
            return QStringLiteral("--accept-codes is for the window, not for the command %1 (kelvaro serve takes "
                                  "codes without a window)")
                .arg(echo(positional.first()));
        command.window = true;
    } else if (!isServe) {
        if (arguments.socket)
            return QStringLiteral("--socket goes only with serve or --accept-codes");
        if (arguments.socketGroup)
            return QStringLiteral("--socket-group goes only with serve or --accept-codes");
        return {};
    } else {
        command.requested = true;
        // Only the command word itself may be positional: "serve x" is refused.
        if (positional.size() > 1)
            return QStringLiteral("serve takes no argument %1").arg(echo(positional[1]));
    }
    if (arguments.socket) {
        if (arguments.socket->isEmpty())
            return QStringLiteral("--socket needs a file name, or none for standard input alone");
        // "none" is honoured only for serve, as checked just below; for the window it is an error.
        if (*arguments.socket == QLatin1String("none")) {
            if (command.window)
                return QStringLiteral("--socket=none goes only with serve: the window takes codes on a socket");
            command.socket = false;
        } else {
            // The path is checked in its local 8-bit bytes, the same bytes that later go into the
            // socket address.
            command.socketPath = arguments.socket->toLocal8Bit().toStdString();
            if (!fitsSocketAddress(command.socketPath))
                return QStringLiteral("--socket: %1 is too long for a socket (at most 107 bytes)")
                    .arg(echo(*arguments.socket));
        }
    }
    if (arguments.socketGroup) {
        // This runs after --socket is read, so --socket=none together with --socket-group is
        // caught here.
        if (!command.socket)
            return QStringLiteral("--socket-group goes only with a socket, not --socket=none");
        command.group = findGroup(*arguments.socketGroup);
        if (!command.group)
            return QStringLiteral("--socket-group: there is no group %1").arg(echo(*arguments.socketGroup));
        command.groupName = arguments.socketGroup->toStdString();
    }
    return {};
}

int runServeCommand(PortSession& session, const ServeCommand& command)
{
    catchStopSignals();
    // A server started in the background of a terminal must not be stopped by
    // reading it: the read fails instead, and the socket goes on.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    // The stop signals come only while the loop waits (epoll_pwait): never in the
    // middle of a request. Threads started from here on keep them blocked.
    sigset_t stops;
    sigset_t waiting;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    // waiting receives the mask in force before the block; with the three removed it is the mask
    // for the wait, so other signals blocked earlier stay blocked there too.
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waiting, signal);

    std::unique_ptr<SocketFile> socket;
    if (command.socket) {
        std::string path = command.socketPath;
        // An empty path asks for the default; failing to find one ends the run before any port is
        // chosen.
        if (path.empty()) {
            const Result<std::string> found = defaultSocketPath();
            if (!found) {
                tellLine("serve: " + found.error());
                return 1;
            }
            path = found.value();
        }
        // The socket is made before the port is chosen, so a refused socket ends the run without
        // touching a port.
        Result<std::unique_ptr<SocketFile>> opened = SocketFile::open({path, command.group, command.groupName});
        if (!opened) {
            tellLine("serve: " + opened.error());
            return 1;
        }
        socket = std::move(opened).value();
        if (socket->replacedStale())
            tellLine("serve: replaced the socket " + printableText(path, 200)
                     + " that a server left behind (nothing answered on it)");
    }

    // Chosen by reading only, as the other commands choose theirs.
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    if (!commandPortFound(choice))
        return 1;
    const PortAddress base = choice.entry.base;

    SessionTarget target(session, base, accessWord(choice.entry.path));
    RequestHandler handler(target, KELVARO_VERSION);
    handler.setLog([](const std::string& line) { tellLine("serve: " + line); });
    LineServer server(handler);
    server.setLog([](const std::string& line) { tellLine("serve: " + line); });
    // Standard input and output are always served; the listener is added only when a socket was
    // opened.
    server.addStream(STDIN_FILENO, STDOUT_FILENO);
    if (socket)
        server.addListener(socket->fd());
    char ready[96];
    std::snprintf(ready, sizeof ready, "serve: port 0x%X, protocol %d, requests on ", base, PROTOCOL_VERSION);
    tellLine(ready + (socket ? printableText(socket->path(), 200) + " and standard input" : "standard input"));

    // A stop signal interrupts the wait and is seen here. With a socket, the end of standard input
    // does not end the loop; without one, it does once the stream closes.
    while (!stopSignal()) {
        server.processEvents(-1, &waiting);
        if (!socket && !server.streamOpen())
            break;
    }
    const int signal = stopSignal();
    const std::string why = signal ? std::string("stopped by SIG") + sigabbrev_np(signal) : "standard input ended";
    // Shutdown comes before closing the connections, so whatever the handler is running is ended
    // while the server still holds them.
    handler.shutdown("the server " + why);
    server.closeAll(200);
    if (socket)
        socket->remove();
    tellLine("serve: " + why + (socket ? "; socket removed" : ""));
    // Both a signal and the end of standard input count as a normal end: status 0.
    return 0;
}
