// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/TraceWriter.h"

#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray ReadAvailable(int fd)
{
    QByteArray all;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, n);
    return all;
}

std::string Line(int i)
{
    return "write 0x378 <- line " + std::to_string(i);
}

} // namespace

class TestTraceWriter : public QObject {
    Q_OBJECT

    int m_pipe[2] = {-1, -1};

private slots:
    void init()
    {
        QVERIFY(pipe(m_pipe) == 0);
        fcntl(m_pipe[0], F_SETFL, O_NONBLOCK); // only the test's reading; the writer's end blocks
    }
    void cleanup()
    {
        for (int& fd : m_pipe) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }

    void linesGoOutWhole()
    {
        TraceWriter writer(m_pipe[1]);
        writer.writeLine("read  0x379 -> 0x7F");
        writer.writeLine("write 0x37A <- 0x0C");
        QCOMPARE(ReadAvailable(m_pipe[0]), QByteArray("read  0x379 -> 0x7F\nwrite 0x37A <- 0x0C\n"));
        QCOMPARE(writer.dropped(), 0u);
    }

    // A reader that stops reading: the writer drops lines rather than wait (a blocked
    // write would hang this test), and once there is room again it says how many.
    void slowReaderCostsLinesNotTime()
    {
        constexpr int LINES = 20000; // far more than a pipe holds
        TraceWriter writer(m_pipe[1]);
        for (int i = 0; i < LINES; ++i)
            writer.writeLine(Line(i));
        QVERIFY(writer.dropped() > 0);
        QVERIFY(!writer.stopped());

        const QList<QByteArray> shown = ReadAvailable(m_pipe[0]).split('\n');
        const int kept = int(shown.size()) - 1;
        QCOMPARE(quint64(kept) + writer.dropped(), quint64(LINES));
        for (int i = 0; i < kept; ++i)
            QCOMPARE(shown[i], QByteArray::fromStdString(Line(i))); // the first ones, whole and in order

        const quint64 dropped = writer.dropped();
        writer.writeLine("read  0x379 -> 0x7F");
        QCOMPARE(ReadAvailable(m_pipe[0]),
                 QByteArray("kelvaro: ") + QByteArray::number(dropped)
                     + " trace lines dropped: standard error was not read fast enough\nread  0x379 -> 0x7F\n");
        writer.writeLine("write 0x37A <- 0x0C");
        QCOMPARE(ReadAvailable(m_pipe[0]), QByteArray("write 0x37A <- 0x0C\n")); // said once
    }

    // The reader has gone: tracing stops, and SIGPIPE does not end this process.
    void closedPipeStopsTracing()
    {
        TraceWriter writer(m_pipe[1]);
        writer.writeLine(Line(0));
        close(m_pipe[0]);
        m_pipe[0] = -1;
        writer.writeLine(Line(1));
        QVERIFY(writer.stopped());
        writer.writeLine(Line(2));
        QVERIFY(writer.stopped());
        QCOMPARE(writer.dropped(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestTraceWriter)
#include "tst_tracewriter.moc"
