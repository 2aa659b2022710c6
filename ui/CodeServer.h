// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class LineServer;
class PortController;
class QSocketNotifier;
class RequestHandler;
class SocketFile;
class WindowPortTarget;

// Where the window listens for programs.
struct CodeServerSettings {
    std::string socketPath;     // empty: the default one in the runtime folder
    std::optional<gid_t> group; // 0660 for this group; none: 0600
    std::string groupName;      // for messages
};

// The window as a port server: the requests of kelvaro serve's line protocol, from
// programs on a Unix socket, acted on the window's port, on the window's thread (a
// socket notifier wakes it), so that what a program sends shows on the board and in
// the timeline and goes into a recording, and the window and the program never fight
// over the port. While it runs, the capture keeps its backend shared, so a pulse's
// end on a thread of its own takes turns with the window's accesses.
class CodeServer final : public QObject {
    Q_OBJECT
public:
    explicit CodeServer(PortController& controller, QObject* parent = nullptr);
    ~CodeServer() override;

    // Opens the socket and takes requests: "" or one line saying why not.
    QString start(const CodeServerSettings& settings);
    // Tells every client why, lets it go and removes the socket; a pulse running ends
    // at once with its rest value back.
    void stop(const QString& why);
    bool isRunning() const { return m_socket != nullptr; }
    QString socketPath() const;
    int clientCount() const;
    // Codes put on the lines for programs since the start.
    int codesSent() const;

    // The window has changed its port: the clients of the old one are told and let
    // go; the socket takes new ones for the new port.
    void followPort();
    // While a dialog of the window drives the port, requests are refused with why;
    // an empty why takes them again.
    void setPaused(const QString& why);

signals:
    // A client came or went, or a code went out.
    void activity();
    // A line for the person at the window: a client gone during its pulse, ...
    void notice(const QString& line);

private:
    void openRequests();
    void closeRequests(const std::string& why);
    void serve();

    PortController& m_controller;
    QString m_paused;
    std::unique_ptr<SocketFile> m_socket;
    std::unique_ptr<WindowPortTarget> m_target;
    std::unique_ptr<RequestHandler> m_handler;
    std::unique_ptr<LineServer> m_lines;
    QSocketNotifier* m_notifier = nullptr;
    int m_codesBefore = 0; // on earlier ports
    int m_lastClients = 0;
    int m_lastCodes = 0;
};
