// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CodeServer.h"

#include "kelvaro/Version.h"
#include "text/PrintableText.h"
#include "server/LineServer.h"
#include "server/RequestHandler.h"
#include "server/SocketFile.h"
#include "ui/PortController.h"
#include "ui/WindowPortTarget.h"

#include <QSocketNotifier>

CodeServer::CodeServer(PortController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
}

CodeServer::~CodeServer()
{
    stop(tr("the window closed"));
}

QString CodeServer::start(const CodeServerSettings& settings)
{
    // A second start while the server runs changes nothing and reports success.
    if (isRunning())
        return {};
    std::string path = settings.socketPath;
    if (path.empty()) {
        const Result<std::string> found = defaultSocketPath();
        if (!found)
            return QString::fromStdString(found.error());
        path = found.value();
    }
    Result<std::unique_ptr<SocketFile>> opened = SocketFile::open({path, settings.group, settings.groupName});
    if (!opened)
        return QString::fromStdString(opened.error());
    m_socket = std::move(opened).value();
    // If the socket could not be opened, nothing has changed yet, so the caller may call start
    // again.
    if (m_socket->replacedStale())
        emit notice(tr("Replaced the socket %1 that a server left behind (nothing answered on it).")
                        .arg(QString::fromStdString(printableText(path, 200))));
    // The backend is made shared before any request can arrive, and stop undoes this only after
    // the requests are closed.
    m_controller.capture().keepBackendShared(true);
    openRequests();
    emit activity();
    return {};
}

void CodeServer::stop(const QString& why)
{
    if (!isRunning())
        return;
    closeRequests(why.toStdString());
    // The socket file is removed before the object is dropped, so its path does not outlive the
    // server.
    m_socket->remove();
    m_socket.reset();
    m_controller.capture().keepBackendShared(false);
    m_lastClients = 0;
    emit activity();
}

void CodeServer::followPort()
{
    if (!isRunning())
        return;
    char why[64];
    // For a port at 0x378 this gives "the window changed to port 0x378".
    std::snprintf(why, sizeof why, "the window changed to port 0x%X", m_controller.session().currentPort());
    closeRequests(why);
    openRequests();
    emit activity();
}

void CodeServer::setPaused(const QString& why)
{
    m_paused = why;
}

QString CodeServer::socketPath() const
{
    return m_socket ? QString::fromStdString(m_socket->path()) : QString();
}

int CodeServer::clientCount() const
{
    return m_lines ? static_cast<int>(m_lines->clientCount()) : 0;
}

int CodeServer::codesSent() const
{
    return m_codesBefore + (m_target ? m_target->codesSent() : 0);
}

void CodeServer::openRequests()
{
    m_target = std::make_unique<WindowPortTarget>(m_controller, [this] {
        // The pause reason is read on each request, so setPaused takes effect without reopening;
        // an empty reason means requests are served.
        return m_paused.isEmpty() ? std::string() : m_paused.toStdString();
    });
    m_handler = std::make_unique<RequestHandler>(*m_target, KELVARO_VERSION);
    m_lines = std::make_unique<LineServer>(*m_handler);
    const auto tell = [this](const std::string& line) { emit notice(QString::fromStdString(line)); };
    m_handler->setLog(tell);
    m_lines->setLog(tell);
    m_lines->addListener(m_socket->fd());
    // The notifier wakes the window's thread when the line server's poll descriptor is readable;
    // serve then handles what is waiting.
    m_notifier = new QSocketNotifier(m_lines->pollFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CodeServer::serve);
}

void CodeServer::closeRequests(const std::string& why)
{
    // The notifier goes first, so no wakeup can reach serve once the line server below is gone.
    delete m_notifier;
    m_notifier = nullptr;
    m_handler->shutdown(why);
    m_lines->closeAll(200);
    m_target->settle();
    // The target settles before its count is added, so a pulse that ends during the close still
    // counts, and the total survives the target's reset.
    m_codesBefore += m_target->codesSent();
    // These are destroyed in the reverse order of creation, because each object refers to the one
    // made before it.
    m_lines.reset();
    m_handler.reset();
    m_target.reset();
}

void CodeServer::serve()
{
    m_lines->processEvents(0);
    const int clients = clientCount();
    const int codes = codesSent();
    // activity is emitted only when the client count or code count changed, so a wakeup that
    // changed neither stays silent.
    if (clients != m_lastClients || codes != m_lastCodes) {
        m_lastClients = clients;
        m_lastCodes = codes;
        emit activity();
    }
}
