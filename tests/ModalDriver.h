#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs a step on the next modal window that opens, from inside its own event loop.
// One that has not opened within the deadline fails the test in progress, and whatever
// modal window is open instead is ended, so that the test goes on rather than hangs.
template <typename Window>
void WhenModalOpens(std::function<void(Window*)> step, int deadlineMs = 10000)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    const QDeadlineTimer deadline(deadlineMs);
    const QByteArray test = QByteArray(QTest::currentTestFunction()) + ' ' + QTest::currentDataTag();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step, deadline, deadlineMs, test] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* window = qobject_cast<Window*>(modal);
        if (window && window->isVisible()) {
            poll->stop();
            poll->deleteLater();
            step(window);
            return;
        }
        if (!deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        // A later test is not to blame; the one that asked has ended and judged itself.
        if (QByteArray(QTest::currentTestFunction()) + ' ' + QTest::currentDataTag() != test)
            return;
        QTest::qFail(qPrintable(QStringLiteral("no %1 opened within %2 ms")
                                    .arg(QString::fromLatin1(Window::staticMetaObject.className()))
                                    .arg(deadlineMs)),
                     __FILE__, __LINE__);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(-1);
        else if (modal)
            modal->close();
    });
    poll->start();
}

// The push button showing this text in a window.
inline QPushButton* Button(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

inline void ClickButton(QWidget* window, const QString& text)
{
    QPushButton* button = Button(window, text);
    QVERIFY2(button, qPrintable(text));
    QTest::mouseClick(button, Qt::LeftButton);
}
