// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs a step on the first window of type Window that opens while it watches (the
// active modal dialog, or a shown top-level window), once it is active, from inside
// its own event loop, as a person's keys and clicks would. A step that fails or
// leaves a dialog open ends it with -1 (a main window is closed when the step
// failed), so that the test fails at once instead of hanging. A window that has not
// opened within the deadline fails the test that asked, and whatever modal window
// is open instead is ended.
template <typename Window>
class ModalDriver : public QObject {
public:
    explicit ModalDriver(std::function<void(Window*)> step, int deadlineMs = 10000, bool deleteWhenDone = false)
        : m_step(std::move(step))
        , m_deadline(deadlineMs)
        , m_deadlineMs(deadlineMs)
        , m_test(QByteArray(QTest::currentTestFunction()) + ' ' + QTest::currentDataTag())
        , m_deleteWhenDone(deleteWhenDone)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }

    int seen() const { return m_seen; }

private:
    static Window* openWindow()
    {
        if (auto* modal = qobject_cast<Window*>(QApplication::activeModalWidget()))
            return modal;
        if (QApplication::activeModalWidget())
            return nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
                return window;
        }
        return nullptr;
    }

    void look()
    {
        Window* window = openWindow();
        if (window && window->isVisible() && window->isActiveWindow()) {
            m_timer.stop();
            ++m_seen;
            m_step(window);
            const bool failed = QTest::currentTestFailed();
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                dialog->done(-1);
            else if (failed && window->isVisible())
                window->close();
            finish();
            return;
        }
        if (!m_deadline.hasExpired())
            return;
        m_timer.stop();
        // A later test is not to blame; the one that asked has ended and judged itself.
        if (QByteArray(QTest::currentTestFunction()) + ' ' + QTest::currentDataTag() == m_test) {
            QTest::qFail(qPrintable(QStringLiteral("no %1 opened within %2 ms")
                                        .arg(QString::fromLatin1(Window::staticMetaObject.className()))
                                        .arg(m_deadlineMs)),
                         __FILE__, __LINE__);
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(-1);
            else if (modal)
                modal->close();
        }
        finish();
    }

    // Deferred, as the step runs from the driver's own timer; QtTest sends deferred
    // deletes after each test function, so none outlives the test that made it.
    void finish()
    {
        if (m_deleteWhenDone)
            deleteLater();
    }

    QTimer m_timer;
    std::function<void(Window*)> m_step;
    QDeadlineTimer m_deadline;
    int m_deadlineMs;
    QByteArray m_test;
    bool m_deleteWhenDone;
    int m_seen = 0;
};

// The same, for a step that outlives the scope that sets it up.
template <typename Window>
void WhenModalOpens(std::function<void(Window*)> step, int deadlineMs = 10000)
{
    new ModalDriver<Window>(std::move(step), deadlineMs, true);
}

// The push button showing this text in a window.
inline QPushButton* ButtonShowing(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

inline void ClickButton(QWidget* window, const QString& text)
{
    QPushButton* button = ButtonShowing(window, text);
    QVERIFY2(button, qPrintable(text));
    QTest::mouseClick(button, Qt::LeftButton);
}
