// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowDecoders.h"

#include "decode/DecoderLibrary.h"
#include "sim/SimulationConfig.h"
#include "ui/MainWindow.h"
#include "ui/TimelineDecoders.h"
#include "ui/TimelineView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>

std::vector<ReportRow> WindowDecoderRows(double seconds)
{
    // The module path is set before any decoder is added to the timeline.
    DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
    SimulatedBus bus;
    PortSession session{&bus};
    buildSimulatedBus(bus, parseSimulatedPorts("378+spi=0xAC,0x53,0x00,0x2A:20us").value());
    session.setCurrentPort(0x378);
    MainWindow window(session, PinNames());
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    window.setTimelineShown(true);
    TimelineView& view = *window.timeline();
    QString error;
    for (const char* request : {"spi:clk=10:mosi=12:cs=13", "spi:clk=10:miso=12:cs=13:cpha=1"}) {
        // Both decoders must be added. The first one that fails returns a single Missed row
        // carrying its error text.
        if (!view.addDecoder(QString::fromLatin1(request), error))
            return {{"window click, 20 us SPI, two decoders", "not measured: " + error.toStdString(), {}, ReportRow::Missed}};
    }
    QTest::qWait(1000); // the decoders have rows, the store a backlog

    // A click every 100 ms on the last decoder row, posted from a timer while the window
    // runs as it does: from its posting to the end of its handling.
    std::vector<double> waits;
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.setInterval(100);
    // Each timeout stamps the posting time and queues the click through the event loop, so the
    // wait includes the loop reaching it. The posting time and point are captured by value because
    // the timer fires again before the click runs.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 posted = clock.nsecsElapsed();
        const int row = int(view.lanes().size()) - 1;
        // The click lands on the last lane, halfway across the traces and 4 px below the lane's
        // top.
        const QPoint at(view.tracesLeft() + view.tracesWidth() / 2, view.laneTop(row) + 4);
        QMetaObject::invokeMethod(&view, [&, posted, at] {
            QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
            waits.push_back(double(clock.nsecsElapsed() - posted) / 1e6);
        }, Qt::QueuedConnection);
    });
    ticker.start();
    QTest::qWait(int(seconds * 1000));
    ticker.stop();
    // Lets clicks that are already queued be handled and recorded before the results are read.
    QTest::qWait(200);
    // Counts decoder 0's "mosi-data" annotations over the whole time range.
    const std::size_t decoded = view.decoders()->annotations(0, "mosi-data", 0, INT64_MAX).size();
    window.setTimelineShown(false);
    if (waits.empty())
        return {{"window click, 20 us SPI, two decoders", "no click was answered", "< 100 ms", ReportRow::Missed}};
    std::sort(waits.begin(), waits.end());
    const double worst = waits.back();
    // This is the upper of the two middle values when the count is even.
    const double median = waits[waits.size() / 2];
    return {{"window click, 20 us SPI, two decoders",
             Format("worst %.1f ms, median %.2f ms over %zu clicks (%zu bytes decoded)", worst, median, waits.size(), decoded),
             "worst < 100 ms", worst < 100 ? ReportRow::Met : ReportRow::Missed}};
}
