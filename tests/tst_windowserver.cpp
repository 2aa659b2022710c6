// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a port server: Options > Accept codes from programs, a program's codes
// on the board, in the timeline and in the register traffic, and the window and the
// program never writing over each other.
#include "DecimalCommaLocale.h"
#include "ModalDriver.h"
#include "WindowFixture.h"
#include "capture/CaptureStore.h"
#include "ui/CodeServer.h"
#include "ui/PortSelectDialog.h"
#include "ui/RegisterPoller.h"
#include "ui/TimelineView.h"

#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A program on the socket; the window's event loop runs while it waits for answers.
class Program {
public:
    explicit Program(const std::string& path)
        : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Program()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool connected() const { return m_fd >= 0; }
    void send(const std::string& line)
    {
        const std::string text = line + '\n';
        QCOMPARE(write(m_fd, text.data(), text.size()), ssize_t(text.size()));
    }
    // The next line, "(closed)" once the window has let go, or "(none)".
    std::string line(int timeoutMs = 20000)
    {
        static_cast<void>(QTest::qWaitFor([this] { return pump(); }, timeoutMs));
        const std::size_t end = m_buffer.find('\n');
        if (end == std::string::npos)
            return m_closed ? "(closed)" : "(none)";
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
    }
    std::string ask(const std::string& request)
    {
        send(request);
        return line();
    }

private:
    bool pump()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                m_buffer.append(chunk, std::size_t(got));
                continue;
            }
            if (got == 0)
                m_closed = true;
            break;
        }
        return m_closed || m_buffer.find('\n') != std::string::npos;
    }

    int m_fd = -1;
    std::string m_buffer;
    bool m_closed = false;
};

std::vector<std::uint8_t> DataWrites(const PortFixture& port, PortAddress base)
{
    std::vector<std::uint8_t> values;
    for (const PortAccess& access : port.Log()) {
        if (access.kind == PortAccess::Write && access.address == base)
            values.push_back(access.value);
    }
    return values;
}

std::uint8_t DataByte(PinLevels levels)
{
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (levels & pinBit(2 + bit))
            byte |= std::uint8_t(1u << bit);
    }
    return byte;
}

// The number after key in an answer line; -1 when it has none.
std::int64_t NumberAfter(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return -1;
    return std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
}

bool IsSocket(const std::string& path, mode_t* mode = nullptr)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    if (mode)
        *mode = info.st_mode & 07777;
    return true;
}

struct ServingWindow : WindowFixture {
    QTemporaryDir dir;
    std::string path = (dir.path() + QStringLiteral("/k.sock")).toStdString();

    explicit ServingWindow(std::string_view ports = "378")
        : WindowFixture(ports)
    {
        View().setCodeServerSettings({path, {}, {}});
    }
    void Accept()
    {
        QVERIFY(View().acceptCodes(true).isEmpty());
        const auto held = View().portController()->holdPort();
        port.ClearLog();
    }
    // The values written to the data register; the log is read with the port held,
    // as a sampler may be writing to it.
    std::vector<std::uint8_t> DataWrites(PortAddress base = 0x378)
    {
        const auto held = View().portController()->holdPort();
        return ::DataWrites(port, base);
    }
};

} // namespace

class TestWindowServer : public QObject {
    Q_OBJECT
private slots:
    // The menu item opens the socket for the user alone and closes it again; the
    // status bar tells where programs connect and how many do.
    void menuOpensAndClosesTheSocket()
    {
        ServingWindow f;
        MainWindow& window = f.View();
        QAction* accept = window.acceptCodesAction();
        QCOMPARE(accept->text(), QStringLiteral("&Accept codes from programs"));
        QVERIFY(accept->isCheckable() && !accept->isChecked());
        QVERIFY(!IsSocket(f.path));

        accept->trigger();
        QVERIFY(accept->isChecked());
        mode_t mode = 0;
        QVERIFY(IsSocket(f.path, &mode));
        QCOMPARE(mode, mode_t(0600));
        QVERIFY(window.codeServerStatus()->isVisibleTo(&window));

        Program program(f.path);
        QVERIFY(program.connected());
        const std::string hello = program.ask("hello");
        QVERIFY2(hello.starts_with("ok hello protocol=1 program=kelvaro ") && hello.find(" port=0x378 access=simulated")
                                                                                   != std::string::npos,
                 hello.c_str());
        QVERIFY(window.codeServerStatus()->toolTip().contains(QString::fromStdString(f.path)));
        QVERIFY2(window.codeServerStatus()->text().contains(QStringLiteral("1 program, 0 codes")),
                 qPrintable(window.codeServerStatus()->text()));

        accept->trigger();
        QVERIFY(!accept->isChecked());
        QVERIFY(!IsSocket(f.path));
        QCOMPARE(program.line(), std::string("(closed)"));
        QVERIFY(!window.codeServerStatus()->isVisibleTo(&window));
    }

    // Another server answers on the socket already: the window says why it cannot
    // take codes, leaves that server's socket alone and the item unchecked.
    void anotherServerKeepsItsSocket()
    {
        ServingWindow first;
        first.Accept();
        ServingWindow second;
        second.View().setCodeServerSettings({first.path, {}, {}});
        const QString error = second.View().acceptCodes(true);
        QVERIFY2(error.contains(QStringLiteral("answers")), qPrintable(error));
        QVERIFY(!second.View().acceptCodesAction()->isChecked());
        QVERIFY(!second.View().codeServer()->isRunning());
        Program program(first.path);
        QVERIFY(program.ask("ping").starts_with("ok ping"));
    }

    // A program's code goes out as the window's own would: written once, the rest value
    // after it, nothing else; the timeline holds it, and the board ends on the rest value.
    void aProgramsCodeShowsInTheTimeline()
    {
        ServingWindow f;
        MainWindow& window = f.View();
        window.setTimelineShown(true);
        QVERIFY(window.timeline());
        f.Accept();
        Program program(f.path);
        QVERIFY(program.ask("set data=0x05").starts_with("ok set data=0x05 "));
        QCOMPARE(f.Session().shadows().data, std::uint8_t(0x05));
        const CaptureStore& store = *window.timeline()->store();
        const auto lastByte = [&store] {
            const auto changes = store.changesBetween(0, INT64_MAX);
            return changes.empty() ? -1 : int(DataByte(changes.back().levels));
        };
        QTRY_COMPARE(lastByte(), 0x05); // sampled before the code comes
        const std::string answer = program.ask("pulse 0x2A 20ms");
        QVERIFY2(answer.starts_with("ok pulse code=0x2A rest=0x05 "), answer.c_str());
        const std::int64_t startNs = NumberAfter(answer, " start_mono_ns=");
        QVERIFY2(startNs > 0, answer.c_str());
        QCOMPARE(f.DataWrites(), (std::vector<std::uint8_t>{0x05, 0x2A, 0x05}));

        QTRY_COMPARE(f.Session().shadows().data, std::uint8_t(0x05));
        QVERIFY(!window.portController()->dataLinesLent());
        // The set of the data lines is a code as the pulse is (setData).
        QTRY_VERIFY2(window.codeServerStatus()->text().contains(QStringLiteral("2 codes")),
                     qPrintable(window.codeServerStatus()->text()));
        std::vector<std::uint8_t> seen;
        QTRY_COMPARE(lastByte(), 0x05);
        for (const CaptureStore::Change& change : store.changesBetween(0, INT64_MAX)) {
            const std::uint8_t byte = DataByte(change.levels);
            if (seen.empty() || seen.back() != byte)
                seen.push_back(byte);
        }
        // A sampler held off the processor for the whole pulse (a loaded machine) misses
        // it, and says so: a gap from before the code to after the rest value came back.
        const auto gaps = store.gapsBetween(0, INT64_MAX);
        const bool hidden = std::any_of(gaps.begin(), gaps.end(), [startNs](const CaptureStore::Gap& gap) {
            return gap.first <= startNs && gap.second >= startNs + 20'000'000;
        });
        if (!hidden || seen.size() == 4)
            QCOMPARE(seen, (std::vector<std::uint8_t>{0x00, 0x05, 0x2A, 0x05}));
        else
            QCOMPARE(seen, (std::vector<std::uint8_t>{0x00, 0x05}));
    }

    // While a program's code is on the data lines, the window neither writes nor turns
    // them, nor sends a code of its own; the control lines stay the user's.
    void aProgramsPulseHoldsTheDataLines()
    {
        ServingWindow f;
        f.Accept();
        PortController& port = *f.View().portController();
        Program program(f.path);
        program.send("pulse 0x2A 2s"); // long enough to be on the lines through the checks below
        QTRY_VERIFY(port.dataLinesLent());
        QCOMPARE(f.Session().shadows().data, std::uint8_t(0x2A));
        QVERIFY(!port.toggleOutputPin(2));
        QVERIFY(!port.writeData(0x11));
        QVERIFY(!port.runOnWorker([] {}, [] {}));
        port.setDataInput(true);
        QVERIFY(!f.Session().direction().input);
        QVERIFY(port.toggleOutputPin(1));

        QVERIFY(program.line().starts_with("ok pulse code=0x2A rest=0x00 "));
        QTRY_VERIFY(!port.dataLinesLent());
        QVERIFY(port.toggleOutputPin(2));
        QCOMPARE(f.DataWrites(), (std::vector<std::uint8_t>{0x2A, 0x00, 0x01}));
    }

    // The window sets the user's locale; a program's times read as in any other:
    // 2.5ms is 2.5 ms, a comma is refused.
    void timesInADecimalCommaLocale()
    {
        const DecimalCommaLocale locale;
        if (!locale.active())
            QSKIP(DecimalCommaLocale::WHY_NOT);
        ServingWindow f;
        f.Accept();
        Program program(f.path);
        const std::string pulse = program.ask("pulse 0x2A 2.5ms");
        QVERIFY2(pulse.find(" asked_ns=2500000 ") != std::string::npos, pulse.c_str());
        const std::string comma = program.ask("pulse 0x2A 1,5ms");
        QVERIFY2(comma.starts_with("error "), comma.c_str());
        QCOMPARE(f.DataWrites(), (std::vector<std::uint8_t>{0x2A, 0x00}));
        QCOMPARE(program.ask("watch 1.5ms"), std::string("ok watch interval_ns=1500000"));
    }

    void refusedWhileTheWindowUsesThePort_data()
    {
        QTest::addColumn<bool>("worker");
        QTest::newRow("a code of the window's own") << true;
        QTest::newRow("a dialog drives the port") << false;
    }
    // The window's own job or a dialog has the port: a program is told why, and
    // nothing is read or written for it.
    void refusedWhileTheWindowUsesThePort()
    {
        QFETCH(bool, worker);
        ServingWindow f;
        f.Accept();
        PortController& port = *f.View().portController();
        // The window's own 50 ms look reads the port whenever it comes: paused, as a
        // dialog that drives the port pauses it, so every access would be the program's.
        f.View().poller()->stop();
        std::promise<void> release;
        if (worker)
            QVERIFY(port.runOnWorker([done = release.get_future().share()] { done.wait(); }, [] {}));
        else
            f.View().codeServer()->setPaused(QStringLiteral("a dialog of the window drives the port"));

        Program program(f.path);
        const std::string pulse = program.ask("pulse 0x2A 5ms");
        const std::string get = program.ask("get");
        const char* why = worker ? "the window is busy" : "a dialog of the window drives the port";
        QVERIFY2(pulse.starts_with("error pulse: ") && pulse.find(why) != std::string::npos, pulse.c_str());
        QVERIFY2(get.starts_with("error get: ") && get.find("nothing read") != std::string::npos, get.c_str());
        QVERIFY(program.ask("set 2=1").starts_with("error set: "));
        QVERIFY(f.port.Log().empty());
        f.View().poller()->start();

        if (worker) {
            release.set_value();
            QTRY_VERIFY(!port.isBusy());
        } else {
            f.View().codeServer()->setPaused({});
        }
        QVERIFY(program.ask("pulse 0x2A 5ms").starts_with("ok pulse "));
    }

    // Another port: the programs of the old one are let go, and the socket takes new
    // ones for the new port.
    void changingThePortLetsTheProgramsGo()
    {
        ServingWindow f("378,278");
        f.Accept();
        Program before(f.path);
        QVERIFY(before.ask("hello").find(" port=0x378 ") != std::string::npos);
        WhenModalOpens<PortSelectDialog>([](PortSelectDialog* dialog) {
            dialog->findChild<QListWidget*>()->setCurrentRow(1);
            ClickButton(dialog, QStringLiteral("OK"));
        });
        f.View().changePortAction()->trigger();
        QCOMPARE(f.Session().currentPort(), PortAddress(0x278));
        QCOMPARE(before.line(), std::string("(closed)"));
        Program after(f.path);
        QVERIFY(after.ask("hello").find(" port=0x278 ") != std::string::npos);
        QVERIFY(f.View().acceptCodesAction()->isChecked());
    }

    // The window closes during a program's pulse: the rest value goes back at once, the
    // program is told, and the socket file goes.
    void closingMidPulseWritesTheRestBack()
    {
        ServingWindow f;
        f.Accept();
        Program program(f.path);
        program.send("pulse 0x2A 5s");
        QTRY_VERIFY(f.View().portController()->dataLinesLent());
        f.window.reset();
        QCOMPARE(DataWrites(f.port, 0x378), (std::vector<std::uint8_t>{0x2A, 0x00}));
        QVERIFY(!IsSocket(f.path));
        const std::string told = program.line();
        QVERIFY2(told.starts_with("error pulse: cut short") && told.find("the window closed") != std::string::npos,
                 told.c_str());
        QCOMPARE(program.line(), std::string("(closed)"));
    }
};

QTEST_MAIN(TestWindowServer)
#include "tst_windowserver.moc"
