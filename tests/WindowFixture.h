// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortFixture.h"
#include "app/Application.h"
#include "board/PinButton.h"
#include "board/PinLook.h"
#include "pins/PinMap.h"
#include "res/ImageIds.h"
#include "ui/MainWindow.h"
#include "ui/RegisterPoller.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <memory>

// Counts paint events per widget, in the order they are delivered.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    QStringList painted; // object names
    void clear() { painted.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted << (watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className()) : watched->objectName());
        return false;
    }
};

// The main window open on a simulated machine, as start-up leaves it: the first port
// current, its interrupt bit cleared, the window shown and the log cleared.
struct WindowFixture {
    PortFixture port;
    std::unique_ptr<MainWindow> window;

    explicit WindowFixture(std::string_view ports = DEFAULT_SIMULATION, bool show = true, const PinNames& names = {})
        : port(ports)
    {
        port.Discover();
        if (port.session.portCount() > 0)
            port.session.disableInterrupt(port.Current());
        window = std::make_unique<MainWindow>(port.session, names, Application::shellCommands(&port.session));
        if (show) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            port.ClearLog();
        }
    }

    SimulatedChip& Chip() { return port.Chip(port.Current()); }
    MainWindow& View() { return *window; }
    PortSession& Session() { return port.session; }

    // The image id a signal pin's disc shows, or 0 when it shows none of them.
    int ShownImage(int pin) const
    {
        const int shown = window->signalWidget(pin)->imageId();
        for (int id : {IDB_DATA_LOW, IDB_DATA_HIGH, IDB_STATUS_LOW, IDB_STATUS_HIGH, IDB_CONTROL_LOW, IDB_CONTROL_HIGH}) {
            if (shown == id)
                return id;
        }
        return 0;
    }

    // The level a signal pin's disc shows: 0, 1, or -1 for a wrong image.
    int shownLevel(int pin) const
    {
        const PinLook& look = pinLookOf(pinAt(pin).kind);
        const int image = ShownImage(pin);
        return image == look.highImage ? 1 : image == look.lowImage ? 0 : -1;
    }

    QList<int> ShownLevels(const QList<int>& pins) const
    {
        QList<int> levels;
        for (int pin : pins)
            levels << shownLevel(pin);
        return levels;
    }

    void Click(int pin) { QTest::mouseClick(window->signalWidget(pin), Qt::LeftButton); }
    void Tick() { window->poller()->poll(); }

    std::vector<PortAccess> Writes() const
    {
        std::vector<PortAccess> writes;
        for (const PortAccess& access : port.Log())
            if (access.kind == PortAccess::Write)
                writes.push_back(access);
        return writes;
    }

    // What a person sees of the main window, in one line for readable comparisons.
    QString State() const
    {
        QString menu;
        for (const QAction* action : {window->exitAction(), window->bidirTestAction(), window->inOutAction(),
                                      window->changePortAction(), window->pinNumbersAction(),
                                      window->helpContentsAction(), window->aboutAction()})
            menu += action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        const RegisterShadows& shadows = port.session.shadows();
        const DataDirection& direction = port.session.direction();
        return QString::asprintf("title '%s', menu %s, shadows %02X %02X %02X, mode %d, direction %d, %s",
                                 qPrintable(window->windowTitle()), qPrintable(menu), shadows.data, shadows.status,
                                 shadows.control, direction.mode, direction.input ? 1 : 0,
                                 window->isMinimized() ? "minimised" : window->isVisible() ? "shown" : "hidden");
    }
};
