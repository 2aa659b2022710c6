// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ExitSignals.h"

#include "app/StopSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGHUP};
// Shared by the signal handler and the object; file scope because a handler can only reach static
// state.
int s_pipe[2] = {-1, -1};

// errno is saved and restored so the interrupted code sees its own value; the pipe is
// non-blocking, so a full pipe loses the byte instead of blocking inside the handler.
extern "C" void noteSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

ExitSignals::ExitSignals(QObject* parent)
    : QObject(parent)
{
    // If the pipe cannot be made, no handler is installed and the signals keep their default
    // action.
    if (pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::onSignal);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // One ignored at start (nohup, a background job) stays ignored.
    for (int signal : HANDLED) {
        if (ignoredAtStart(signal))
            continue;
        sigaction(signal, &action, nullptr);
        m_caught.push_back(signal);
    }
}

ExitSignals::~ExitSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : m_caught)
        sigaction(signal, &action, nullptr);
    delete m_notifier;
    // Ends are reset to -1 so a later instance starts from a closed pipe.
    for (int& end : s_pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

void ExitSignals::onSignal()
{
    unsigned char byte = 0;
    // Drains every pending byte; when several signals arrived, the last one read is kept.
    while (read(s_pipe[0], &byte, 1) == 1)
        m_received = byte;
    // Dialogs open over the main window end as if cancelled, innermost first, so every
    // handler returns in order; then the main window closes.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
    emit received();
}
