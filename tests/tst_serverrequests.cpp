// SPDX-License-Identifier: GPL-3.0-or-later
// The line protocol of kelvaro serve below its transport: the requests as read, and
// what each does to the port (through the recording port) and answers.
#include "DecimalCommaLocale.h"
#include "PortFixture.h"
#include "ServerKit.h"
#include "TestPrinting.h"
#include "server/Request.h"
#include "server/SessionTarget.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <mutex>
#include <thread>

using Traffic = std::vector<PortAccess>;

namespace {

// A simulated port with the handler on it; the data register holds 0x07.
struct Served {
    explicit Served(const char* ports = "378")
        : port(ports)
    {
        if (std::string_view(ports).find("input") == std::string_view::npos)
            port.Chip(0x378).write(DATA_REGISTER, 0x07);
        // The pulse thread and the sampler access the port too: their accesses are
        // noted under a lock of the test's own, to be read from this thread.
        port.recorder.setListener([this](const PortAccess& access) {
            const std::lock_guard<std::mutex> lock(mutex);
            accesses.push_back(access);
        });
        handler.setChannel(&channel);
        handler.setLog([this](const std::string& line) { logged.push_back(line); });
    }
    Traffic Accesses()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return accesses;
    }
    void Clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        accesses.clear();
    }
    // The answers the request got at once.
    std::vector<std::string> Ask(ClientId client, const std::string& line)
    {
        handler.handle(client, line);
        return channel.take(client);
    }
    // The one answer of a request that is answered later (a pulse).
    std::string AskLater(ClientId client, const std::string& line)
    {
        handler.handle(client, line);
        if (!channel.deliverAfterWake(handler))
            return "(no answer)";
        const std::vector<std::string> lines = channel.take(client);
        return lines.size() == 1 ? lines.front() : "(" + std::to_string(lines.size()) + " answers)";
    }
    // Waits until the port's log holds count accesses.
    bool WaitForAccesses(std::size_t count, int ms = 10000)
    {
        for (int waited = 0; waited < ms; waited += 2) {
            if (Accesses().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // First, so that they outlive the handler's threads, which note accesses into them
    // and wake the channel.
    std::mutex mutex;
    Traffic accesses;
    FakeChannel channel;
    std::vector<std::string> logged;
    PortFixture port;
    SessionTarget target{port.session, 0x378, "simulated"};
    RequestHandler handler{target, "9.9"};
};

// The threads of this process.
qsizetype Threads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

bool Matches(const std::string& line, const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromStdString(line)).hasMatch();
}

} // namespace

class TestServerRequests : public QObject {
    Q_OBJECT
private slots:
    // Each bad request is one error line naming what is wrong; nothing is read or written.
    void badRequests_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown") << "bogus 1" << "error 'bogus' is not a request; the requests are hello, ping";
        QTest::newRow("near miss") << "puls 1" << "error 'puls' is not a request";
        QTest::newRow("control characters echoed escaped") << "p\x1b[2Jx" << "error 'p\\x1B[2Jx' is not a request";
        QTest::newRow("ping with a word") << "ping now" << "error ping: too many words from 'now' (ping)";
        QTest::newRow("hello not a version") << "hello one" << "error hello: 'one' is not a protocol version";
        QTest::newRow("hello another version") << "hello 2" << "error hello: this server speaks protocol 1, not 2";
        QTest::newRow("set nothing") << "set" << "error set: no pin given";
        QTest::newRow("set an input pin") << "set 11=1" << "error set: pin 11 is an input";
        QTest::newRow("set a ground") << "set 20=0" << "error set: pin 20 is a ground";
        QTest::newRow("set a bad level") << "set 2=2" << "error set: bad level '2' for pin 2";
        QTest::newRow("set a pin twice") << "set 2=1 2=0" << "error set: pin 2 is given twice";
        QTest::newRow("set a bad byte") << "set data=256" << "error set data=: '256' is not a byte (0-255, such as 42, 0x2A or 0b101010)";
        QTest::newRow("set data and a data pin") << "set data=1 3=1" << "error set: pin 3 is a data line";
        QTest::newRow("set a direction bit") << "set control=0x20" << "error set: 'control=0x20': only control bits 0-3";
        QTest::newRow("set a good pin, then a bad one") << "set 2=1 26=1" << "error set: '26' is not a pin";
        QTest::newRow("pulse without a code") << "pulse" << "error pulse: no code given";
        QTest::newRow("pulse a code too large") << "pulse 256" << "error pulse: '256' is not a code";
        QTest::newRow("pulse a negative code") << "pulse -1" << "error pulse: '-1' is not a code";
        QTest::newRow("pulse of no width") << "pulse 1 0" << "error pulse: '0' is not a width (over 0, up to 1 h, such as 8ms, 500us or 0.008s; units ns, us, ms, s; "
                                             "a bare number is milliseconds)";
        QTest::newRow("pulse over an hour") << "pulse 1 3601s" << "error pulse: '3601s' is not a width";
        QTest::newRow("pulse width not a time") << "pulse 1 soon" << "error pulse: 'soon' is not a width";
        QTest::newRow("pulse with a third word") << "pulse 1 8ms 9" << "error pulse: too many words from '9'";
        QTest::newRow("watch over a second") << "watch 2s" << "error watch: '2s' is not an interval";
        QTest::newRow("watch negative") << "watch -1ms" << "error watch: '-1ms' is not an interval";
    }
    void badRequests()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        Served served;
        const std::vector<std::string> answers = served.Ask(1, line.toStdString());
        QCOMPARE(answers.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(answers[0]).startsWith(error), answers[0].c_str());
        QVERIFY(answers[0].find('\n') == std::string::npos);
        QCOMPARE(served.Accesses(), Traffic{});
    }

    // Blank lines and comments are not requests: no answer at all.
    void blankLinesGetNoAnswer()
    {
        Served served;
        for (const char* line : {"", "   ", "\t", "# a comment", "  # set data=1"})
            QCOMPARE(served.Ask(1, line).size(), std::size_t{0});
        QCOMPARE(served.Accesses(), Traffic{});
    }

    // The words as the requests take them: any case for the request word, spaces or
    // tabs between words, times with units or bare milliseconds.
    void goodRequests()
    {
        const Result<Request> pulse = parseRequest("PULSE\t0b101010   1.5");
        QVERIFY2(pulse.ok(), pulse.error().c_str());
        QCOMPARE(int(pulse->kind), int(Request::Kind::Pulse));
        QCOMPARE(int(pulse->code), 42);
        QCOMPARE(pulse->widthNs, std::int64_t{1'500'000});
        QCOMPARE(parseRequest("pulse 1")->widthNs, std::int64_t{8'000'000});
        QCOMPARE(parseRequest("pulse 1 250us")->widthNs, std::int64_t{250'000});
        QCOMPARE(parseRequest("watch")->intervalNs, std::int64_t{1'000'000});
        QCOMPARE(parseRequest("watch 0")->intervalNs, std::int64_t{0});
        const Result<Request> set = parseRequest("set 17=high 2=low data=0x2A");
        QVERIFY(!set.ok()); // data= with a data pin
        const Result<Request> pins = parseRequest("set 17=high 2=low");
        QVERIFY(pins.ok());
        QVERIFY((pins->pins.pins == std::vector<PinSetting>{{17, true}, {2, false}}));
        QCOMPARE(parseRequest("hello 1")->version, 1);
    }

    // kelvaro serve reads times as the window does whatever the locale: a point is
    // the decimal point, a comma is refused.
    void timesInADecimalCommaLocale()
    {
        const DecimalCommaLocale locale;
        if (!locale.active())
            QSKIP(DecimalCommaLocale::WHY_NOT);
        QCOMPARE(parseRequest("pulse 1 2.5ms")->widthNs, std::int64_t{2'500'000});
        QCOMPARE(parseRequest("pulse 1 1.9")->widthNs, std::int64_t{1'900'000});
        QCOMPARE(parseRequest("watch 0.5ms")->intervalNs, std::int64_t{500'000});
        QVERIFY(!parseRequest("pulse 1 1,5 ms").ok());
    }

    // What each request reads and writes, and what it answers.
    void requestTraffic_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer"); // a pattern
        QTest::addColumn<Traffic>("traffic");
        QTest::newRow("hello") << "378" << "hello"
                               << "^ok hello protocol=1 program=kelvaro version=9\\.9 port=0x378 access=simulated$"
                               << Traffic{};
        QTest::newRow("ping") << "378" << "ping" << "^ok ping mono_ns=\\d+ wall_ns=\\d+$" << Traffic{};
        QTest::newRow("get") << "378" << "get"
                             << "^ok get data=0x07 status=0x7F control=0x0C direction=out pins=11110000011111110 "
                                "mono_ns=\\d+ wall_ns=\\d+$"
                             << Traffic{R(0x378, 0x07), R(0x379, 0x7F), R(0x37A, 0x0C)};
        QTest::newRow("get, data lines as inputs")
            << "378+input" << "get" << "^ok get data=0x\\w\\w status=0x7F control=0x2C direction=in "
            << Traffic{R(0x378, 0xFF), R(0x379, 0x7F), R(0x37A, 0x2C)};
        QTest::newRow("set data: one write after the direction check")
            << "378" << "set data=0x2A" << "^ok set data=0x2A data_mono_ns=\\d+ data_wall_ns=\\d+$"
            << Traffic{R(0x37A, 0x0C), W(0x378, 0x2A)};
        QTest::newRow("set pins: data, then control")
            << "378" << "set 2=0 14=1"
            << "^ok set data=0x06 data_mono_ns=\\d+ data_wall_ns=\\d+ control=0x0C control_mono_ns=\\d+ control_wall_ns=\\d+$"
            << Traffic{R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x06), W(0x37A, 0x0C)};
        QTest::newRow("set a control pin alone") << "378" << "set 17=1" << "^ok set control=0x04 control_mono_ns"
                                                 << Traffic{R(0x37A, 0x0C), W(0x37A, 0x04)};
        QTest::newRow("set data, data lines as inputs")
            << "378+input" << "set data=1"
            << "^error set: the data lines of port 0x378 are inputs \\(control register 0x2C\\), so pins 2-9 cannot be "
               "driven; nothing written$"
            << Traffic{R(0x37A, 0x2C)};
        QTest::newRow("set data, bit 6 holds the lines: the write read back and undone")
            << "378:bit6+input" << "set data=0x2A"
            << "^error set: the data lines of port 0x378 are inputs \\(control register 0x4C: bit 6 holds them on this "
               "chip; 0x2A written read back as 0xFF\\), so pins 2-9 cannot be driven and nothing reached them$"
            << Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0x2A), R(0x378, 0xFF), W(0x378, 0xFF)};
        QTest::newRow("get, bit 6 may hold the lines") << "378:bit6+input" << "get"
                                                       << "^ok get data=0xFF status=0x7F control=0x4C direction=in "
                                                       << Traffic{R(0x378, 0xFF), R(0x379, 0x7F), R(0x37A, 0x4C)};
        QTest::newRow("watch ends at unwatch") << "378" << "unwatch" << "^ok unwatch$" << Traffic{};
        QTest::newRow("help") << "378" << "help" << "^ok help protocol=1 requests=hello,ping,get,set,pulse,watch,unwatch,help$"
                              << Traffic{};
    }
    void requestTraffic()
    {
        QFETCH(QString, ports);
        QFETCH(QString, line);
        QFETCH(QString, answer);
        QFETCH(Traffic, traffic);
        Served served(ports.toLatin1().constData());
        const std::vector<std::string> answers = served.Ask(1, line.toStdString());
        QCOMPARE(answers.size(), std::size_t{1});
        QVERIFY2(Matches(answers[0], answer.toLatin1().constData()), answers[0].c_str());
        QCOMPARE(served.Accesses(), traffic);
    }

    // A pulse: the direction and the rest value read, then one write to start (at once,
    // before the request's handling returns) and one to end, the answer with the
    // measured width and the times of both writes.
    void pulse()
    {
        Served served;
        served.handler.handle(1, "pulse 0x2A 200ms");
        QCOMPARE(served.Accesses(), (Traffic{R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x2A)}));
        QVERIFY(served.channel.deliverAfterWake(served.handler));
        const std::vector<std::string> answers = served.channel.take(1);
        QCOMPARE(answers.size(), std::size_t{1});
        const std::string& answer = answers[0];
        QVERIFY2(Matches(answer, "^ok pulse code=0x2A rest=0x07 width_ns=\\d+ asked_ns=200000000 start_mono_ns=\\d+ "
                                 "start_wall_ns=\\d+ end_mono_ns=\\d+ end_wall_ns=\\d+$"),
                 answer.c_str());
        QCOMPARE(served.Accesses(), (Traffic{R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x2A), W(0x378, 0x07)}));
        const QStringList words = QString::fromStdString(answer).split(QLatin1Char(' '));
        const auto value = [&words](const QString& key) {
            for (const QString& word : words) {
                if (word.startsWith(key + QLatin1Char('=')))
                    return word.section(QLatin1Char('='), 1).toLongLong();
            }
            return -1LL;
        };
        QVERIFY(value("width_ns") >= 200'000'000);
        QCOMPARE(value("end_mono_ns") - value("start_mono_ns"), value("width_ns"));
        QVERIFY(value("end_wall_ns") > value("start_wall_ns"));
        QVERIFY(!served.handler.waiting(1));
    }

    // Data lines that are inputs: by bit 5, refused before a write; by bit 6, which
    // reading alone cannot tell, the code is read back, and the rest value goes back at
    // once. A code that is the rest value already would not move a line: refused.
    void pulseOnInputsIsRefused_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Traffic>("traffic");
        QTest::newRow("bit 5") << "378+input"
                               << "^error pulse: the data lines of port 0x378 are inputs \\(control register 0x2C\\); "
                                  "nothing written$"
                               << Traffic{R(0x37A, 0x2C)};
        QTest::newRow("the code is the rest value")
            << "378" << "^error pulse: the data register holds 0x07 already, the code itself, so the data lines would "
                        "not change; nothing written$"
            << Traffic{R(0x37A, 0x0C), R(0x378, 0x07)};
        QTest::newRow("bit 6") << "378:bit6+input"
                               << "^error pulse: the data lines of port 0x378 are inputs \\(control register 0x4C: bit 6 "
                                  "holds them on this chip; 0x01 read back as 0xFF\\); the code never reached them, and "
                                  "0xFF is back in the data register$"
                               << Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0x01), R(0x378, 0xFF), W(0x378, 0xFF)};
    }
    void pulseOnInputsIsRefused()
    {
        QFETCH(QString, ports);
        QFETCH(QString, error);
        QFETCH(Traffic, traffic);
        Served served(ports.toLatin1().constData());
        const std::vector<std::string> answers = served.Ask(1, ports == QLatin1String("378") ? "pulse 7 1ms" : "pulse 1 1ms");
        QCOMPARE(answers.size(), std::size_t{1});
        QVERIFY2(Matches(answers[0], error.toLatin1().constData()), answers[0].c_str());
        QCOMPARE(served.Accesses(), traffic);
        QVERIFY(!served.handler.pulsing());
    }

    // While one client's pulse holds the data lines, the client waits for its answer,
    // another client's pulse or data write is refused without a port access, and
    // reads and control pins go on.
    void otherClientsDuringAPulse()
    {
        Served served;
        served.handler.handle(1, "pulse 0x2A 600s");
        QVERIFY(served.WaitForAccesses(3)); // the code is out
        QVERIFY(served.handler.waiting(1));
        QVERIFY(!served.handler.waiting(2));
        served.Clear();
        const std::vector<std::string> pulse = served.Ask(2, "pulse 1");
        QCOMPARE(pulse.size(), std::size_t{1});
        QVERIFY2(Matches(pulse[0], "^error pulse: busy: a pulse of 0x2A \\(600 s\\) from another client holds the data "
                                   "lines; refused, nothing written$"),
                 pulse[0].c_str());
        const std::vector<std::string> data = served.Ask(2, "set 3=1");
        QVERIFY2(Matches(data.at(0), "^error set: busy: a pulse of 0x2A from another client holds the data lines"),
                 data[0].c_str());
        QCOMPARE(served.Accesses(), Traffic{});
        QVERIFY(Matches(served.Ask(2, "set 14=0").at(0), "^ok set control=0x0E "));
        QVERIFY(Matches(served.Ask(2, "get").at(0), "^ok get data=0x2A "));
        served.handler.shutdown("the test ends");
    }

    // A client that goes away during its pulse: the rest value goes back at once (the
    // pulse thread's sleep is woken), nothing is sent to it, and the log says so.
    void clientGoneDuringItsPulse()
    {
        Served served;
        served.handler.handle(1, "pulse 0x2A 600s");
        QVERIFY(served.WaitForAccesses(3));
        served.handler.clientGone(1);
        // Woken within the wait's bound, far short of the pulse's 600 s.
        QVERIFY(served.channel.deliverAfterWake(served.handler));
        QCOMPARE(served.Accesses(), (Traffic{R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x2A), W(0x378, 0x07)}));
        QCOMPARE(served.channel.take(1), std::vector<std::string>{});
        QCOMPARE(served.logged.size(), std::size_t{1});
        QVERIFY2(Matches(served.logged[0], "^a client went away during its pulse of 0x2A: cut short after \\d+\\.\\d{3} ms; "
                                           "rest value 0x07 written back$"),
                 served.logged[0].c_str());
        QVERIFY(!served.handler.pulsing());
        // The next pulse, from anyone, goes out.
        QVERIFY(Matches(served.AskLater(2, "pulse 3 100us"), "^ok pulse code=0x03 rest=0x07 "));
    }

    // The server stops during a pulse: the rest value is written back and the client
    // is told in its answer.
    void shutdownDuringAPulse()
    {
        Served served;
        served.handler.handle(1, "pulse 0x2A 600s");
        QVERIFY(served.WaitForAccesses(3));
        served.handler.shutdown("the server stopped by SIGTERM");
        QCOMPARE(served.Accesses(), (Traffic{R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x2A), W(0x378, 0x07)}));
        const std::vector<std::string> answers = served.channel.take(1);
        QCOMPARE(answers.size(), std::size_t{1});
        QVERIFY2(Matches(answers[0], "^error pulse: cut short after \\d+\\.\\d{3} ms; rest value 0x07 written back "
                                     "\\(the server stopped by SIGTERM\\)$"),
                 answers[0].c_str());
        QVERIFY(Matches(served.Ask(1, "pulse 1").at(0), "^error pulse: the server is stopping"));
    }

    // The target wraps a command's session in a lock for its lifetime and gives its
    // backend back; on a session shared already (the window's) it takes that lock
    // and leaves the session alone.
    void sessionBackendAfterwards()
    {
        PortFixture port("378");
        {
            SessionTarget target(port.session, 0x378, "simulated");
            QVERIFY(&port.session.backend() != &port.recorder);
            QCOMPARE(target.read().registers.control, std::uint8_t{0x0C});
        }
        QCOMPARE(&port.session.backend(), static_cast<PortBackend*>(&port.recorder));
        SharedPortBackend shared(port.recorder);
        port.session.setBackend(&shared);
        {
            SessionTarget target(port.session, shared, 0x378, "simulated");
            QCOMPARE(target.set(PinRequest{{}, ByteSettings{0x2A, {}}}).error, std::string());
        }
        QCOMPARE(&port.session.backend(), static_cast<PortBackend*>(&shared));
        QCOMPARE(port.Log().back(), W(0x378, 0x2A));
    }

    // A watch: the registers at its start, then one line per register that changed,
    // whoever changed it; a second client joining gets the registers as last seen.
    void watchSeesChanges()
    {
        Served served;
        const qsizetype threads = Threads();
        QVERIFY(Matches(served.Ask(1, "watch 100us").at(0), "^ok watch interval_ns=100000$"));
        QVERIFY(served.channel.deliverAfterWake(served.handler));
        std::vector<std::string> events = served.channel.take(1, true);
        // A busy machine may hold the sampler back from its start on: its gaps come too.
        std::erase_if(events, [](const std::string& line) { return line.starts_with("event gap "); });
        QCOMPARE(events.size(), std::size_t{1});
        QVERIFY2(Matches(events[0], "^event start data=0x07 status=0x7F control=0x0C mono_ns=\\d+ wall_ns=\\d+$"),
                 events[0].c_str());
        served.Ask(2, "set data=0x2A");
        // The first line that is not a gap (a busy machine may hold the sampler back).
        std::string change;
        for (int round = 0; round < 20 && change.empty(); ++round) {
            QVERIFY(served.channel.deliverAfterWake(served.handler));
            for (const std::string& line : served.channel.take(1, true)) {
                if (change.empty() && !line.starts_with("event gap "))
                    change = line;
            }
        }
        QVERIFY2(Matches(change, "^event data 0x07->0x2A mono_ns=\\d+ wall_ns=\\d+$"), change.c_str());
        QVERIFY(served.channel.take(2, true).empty()); // only watchers get events
        QVERIFY(Matches(served.Ask(2, "watch").at(0), "^ok watch interval_ns=100000$"));
        events = served.channel.take(2, true);
        QVERIFY2(events.size() == 1 && Matches(events[0], "^event start data=0x2A "), events.empty() ? "none" : events[0].c_str());
        served.Ask(1, "unwatch");
        served.Ask(2, "unwatch");
        served.Clear();
        // The sampler has stopped: its thread is gone (once the kernel has let go of
        // it too), and nothing more is read.
        QTRY_COMPARE_WITH_TIMEOUT(Threads(), threads, 20000);
        QCOMPARE(served.Accesses(), Traffic{});
    }
};

QTEST_GUILESS_MAIN(TestServerRequests)
#include "tst_serverrequests.moc"
