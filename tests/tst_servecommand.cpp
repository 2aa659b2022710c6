// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro serve as a program: its command line, requests on standard input, the stop
// signals during a pulse, stale and live socket files.
#include "ProgramRun.h"
#include "app/CommandLine.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// parseCommandLine expects the program name first, as in argv, so each test lists only the words
// after it and the name is put in front here.
LaunchOptions Parse(const QStringList& arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("kelvaro")} + arguments);
}

// Starts from the runner's own environment. It removes the display variables and the SUDO_,
// PKEXEC_ and DOAS_ variables the runner may have been started under, so they never reach the
// child process.
QProcessEnvironment Environment(const QString& runtimeDir = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SUDO_UID", "SUDO_GID", "PKEXEC_UID", "DOAS_USER"})
        environment.remove(QString::fromLatin1(name));
    // An empty runtimeDir leaves XDG_RUNTIME_DIR as the runner had it. A given folder replaces it,
    // which is how a test points the default socket into a temporary folder.
    if (!runtimeDir.isEmpty())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return environment;
}

// A server on a simulated port, every register access traced on standard error.
class Server {
public:
    // The process is started at once, but nothing waits for it to be ready. --simulate and --trace
    // go before serve, and `more` comes after --socket. Callers use WaitForError on the "requests
    // on" line before connecting.
    Server(const QString& socketPath, const QStringList& more = {})
    {
        m_process.setProcessEnvironment(Environment());
        m_process.start(QStringLiteral(KELVARO_PROGRAM),
                        QStringList{"--simulate=378", "--trace", "serve", "--socket=" + socketPath} + more);
    }
    // A server still running when a test fails or ends early is killed and reaped here, so it
    // cannot keep holding its socket file into the next test.
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits until standard error holds the text.
    bool WaitForError(const QByteArray& text)
    {
        // Standard error builds up in m_err across all calls, so text that an earlier wait already
        // read still counts here.
        QElapsedTimer timer;
        timer.start();
        // The wait runs in 100 ms slices, up to 20 s in all.
        while (!m_err.contains(text) && timer.elapsed() < 20000) {
            // The loop leaves early only when no data came and the process has ended, so a server
            // that died does not cost the full 20 s.
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning)
                break;
            m_err += m_process.readAllStandardError();
        }
        // This last read picks up output that arrived with the final wake-up or after the process
        // ended.
        m_err += m_process.readAllStandardError();
        return m_err.contains(text);
    }
    // Returns -1 if the process is still running after 20 s, and -2 if it did not end normally
    // (for example, killed by a signal it did not handle). Otherwise it returns the exit status.
    // The rest of standard error is read first, so Err and Writes include the lines written while
    // shutting down.
    int Finish()
    {
        if (!m_process.waitForFinished(20000))
            return -1;
        m_err += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }
    // Picks the trace lines that begin with "write", the register writes in order. In the
    // stop-signal test these are three: the set, the pulse code and the rest value written back.
    QList<QByteArray> Writes() const
    {
        QList<QByteArray> writes;
        for (const QByteArray& line : m_err.split('\n')) {
            if (line.startsWith("write"))
                writes << line;
        }
        return writes;
    }
    qint64 Pid() const { return m_process.processId(); }
    const QByteArray& Err() const { return m_err; }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_err;
};

// One connected client; answers read a line at a time.
class Client {
public:
    // The address is zeroed first, so the copied path is followed by a null byte. A failed connect
    // is only recorded; tests check it through Connected.
    explicit Client(const QString& path)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray local = path.toLocal8Bit();
        std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(m_fd); }
    bool Connected() const { return m_connected; }
    // Requests are framed by newlines, so one is added. A failed QCOMPARE here leaves Send alone,
    // but the test still records the failure.
    void Send(const QByteArray& line)
    {
        const QByteArray text = line + '\n';
        QCOMPARE(write(m_fd, text.constData(), std::size_t(text.size())), ssize_t(text.size()));
    }
    // Reads until the buffer holds a newline, polling in 100 ms slices for up to 20 s. Bytes after
    // that newline stay buffered for the next call.
    QByteArray Line()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_buffer.contains('\n') && timer.elapsed() < 20000) {
            pollfd wait{m_fd, POLLIN, 0};
            // A poll that times out or is interrupted just loops back to check the clock.
            if (poll(&wait, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(m_fd, chunk, sizeof chunk);
            // Zero means the server closed the connection. A negative value is a read error.
            // Either way no more data can come.
            if (got <= 0)
                break;
            m_buffer.append(chunk, got);
        }
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            return "(none)";
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return line;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_buffer;
};

} // namespace

class TestServeCommand : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the arguments after the program name and a piece of text that the parse error
    // must contain.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("a word after serve") << QStringList{"serve", "now"} << "serve takes no argument 'now'";
        QTest::newRow("empty socket") << QStringList{"serve", "--socket="} << "--socket needs a file name";
        // "/tmp/" plus 120 characters is 125 bytes, past the 107-byte limit named in the message.
        QTest::newRow("socket too long") << QStringList{"serve", "--socket=/tmp/" + QString(120, 'k')}
                                         << "is too long for a socket (at most 107 bytes)";
        QTest::newRow("no such group") << QStringList{"serve", "--socket-group=no-such-group-kelvaro"}
                                       << "--socket-group: there is no group 'no-such-group-kelvaro'";
        QTest::newRow("group without a socket") << QStringList{"serve", "--socket=none", "--socket-group=0"}
                                                << "--socket-group goes only with a socket";
        QTest::newRow("socket on get") << QStringList{"get", "--socket=/tmp/k.sock"} << "--socket goes only with serve";
        QTest::newRow("socket group on the window") << QStringList{"--socket-group=0"}
                                                    << "--socket-group goes only with serve";
        QTest::newRow("width on serve") << QStringList{"serve", "--width=8ms"} << "--width goes only with pulse";
        QTest::newRow("accept codes with a command") << QStringList{"--accept-codes", "get"}
                                                     << "--accept-codes is for the window, not for the command 'get'";
        QTest::newRow("accept codes with serve") << QStringList{"--accept-codes", "serve"}
                                                 << "--accept-codes is for the window, not for the command 'serve'";
        QTest::newRow("accept codes without a socket") << QStringList{"--accept-codes", "--socket=none"}
                                                       << "--socket=none goes only with serve";
        QTest::newRow("accept codes with the plug test") << QStringList{"--accept-codes", "--selftest=standard"}
                                                         << "--accept-codes is for the window";
    }
    // Besides holding the expected text, each error must be a single line.
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const QString found = Parse(arguments).error;
        QVERIFY2(found.contains(error), qPrintable(found));
        QVERIFY(!found.contains(QLatin1Char('\n')));
    }

    void goodCommandLines()
    {
        const LaunchOptions options = Parse({"serve", "--socket=/tmp/k.sock", "--socket-group=0", "--realtime"});
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QVERIFY(options.serveCommand.requested);
        QCOMPARE(options.serveCommand.socketPath, std::string("/tmp/k.sock"));
        QCOMPARE(options.serveCommand.group, std::optional<gid_t>(0));
        QVERIFY(options.pulseArguments.realtime);
        // --socket=none parses without error and clears the socket flag, which means standard
        // input alone.
        QVERIFY(!Parse({"serve", "--socket=none"}).serveCommand.socket);

        // The window takes the socket's options with --accept-codes.
        const LaunchOptions window = Parse({"--accept-codes", "--socket=/tmp/w.sock", "--socket-group=0"});
        QVERIFY2(window.error.isEmpty(), qPrintable(window.error));
        QVERIFY(window.serveCommand.window && !window.serveCommand.requested);
        QCOMPARE(window.serveCommand.socketPath, std::string("/tmp/w.sock"));
        QCOMPARE(window.serveCommand.group, std::optional<gid_t>(0));
        // --accept-codes without --socket leaves socketPath empty rather than filling in a default
        // at parse time.
        QVERIFY(Parse({"--accept-codes"}).serveCommand.socketPath.empty());
    }

    // A refused command line ends with status 2. Exactly one line goes to standard error, with the
    // program name in front.
    void programRefusesABadCommandLine()
    {
        const ProgramRun run = RunKelvaro({"--simulate=378", "serve", "--socket-group=no-such-group-kelvaro"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines, QStringList{"kelvaro: --socket-group: there is no group 'no-such-group-kelvaro'"});
    }

    // With --socket=none, standard input alone: one answer a line, in order, and the
    // server ends with it (a last line without its newline counts).
    void requestsOnStandardInput()
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(KELVARO_PROGRAM), {"--simulate=378", "--trace", "serve", "--socket=none"});
        // Eight lines go in: the comment and the blank line get no answer, which leaves six
        // answers. The final "ping" has no newline and is still answered.
        process.write("hello\n# a comment\n\nset data=0x05\npulse 0x2A 1ms\nset data=300\nget\nping");
        // Closing the write channel gives the server end of input. That is what ends it here, with
        // status 0.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        // Six answers, each ending in a newline, split into seven parts; the last part is empty.
        QCOMPARE(lines.size(), 7); // six answers and the empty rest after the last newline
        QVERIFY2(lines[0].startsWith("ok hello protocol=1 program=kelvaro version="), lines[0].constData());
        QVERIFY2(lines[1].startsWith("ok set data=0x05 "), lines[1].constData());
        // rest=0x05 is the value the set before it wrote.
        QVERIFY2(lines[2].startsWith("ok pulse code=0x2A rest=0x05 "), lines[2].constData());
        QVERIFY2(lines[3].startsWith("error set data=: '300' is not a byte"), lines[3].constData());
        // Data is still 0x05 because the pulse wrote the rest value back and the refused set wrote
        // nothing.
        QVERIFY2(lines[4].startsWith("ok get data=0x05 "), lines[4].constData());
        QVERIFY2(lines[5].startsWith("ok ping mono_ns="), lines[5].constData());
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("kelvaro: serve: port 0x378, protocol 1, requests on standard input\n"), err.constData());
        QVERIFY2(err.endsWith("kelvaro: serve: standard input ended\n"), err.constData());
    }

    // SIGINT, SIGTERM and SIGHUP during a pulse: the rest value written back at once,
    // the client told, the socket file removed, status 0 (the server's usual end).
    void stopSignalsDuringAPulse_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopSignalsDuringAPulse()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("k.sock"));
        Server server(path);
        // The socket file may not exist until the server prints this line, so connecting before it
        // could fail.
        QVERIFY(server.WaitForError("requests on " + path.toUtf8()));
        Client client(path);
        QVERIFY(client.Connected());
        client.Send("set data=0x05");
        QVERIFY(client.Line().startsWith("ok set data=0x05 "));
        // 600 s is long enough that the signal surely arrives while the pulse is out.
        client.Send("pulse 0x2A 600s");
        // The trace of the code's write shows the pulse has started, so the signal lands in the
        // middle of it and not before.
        QVERIFY(server.WaitForError("write 0x378 <- 0x2A"));
        ::kill(pid_t(server.Pid()), signal);
        QCOMPARE(server.Finish(), 0);
        // The third write is the rest value 0x05, written back because of the signal.
        QCOMPARE(server.Writes(), (QList<QByteArray>{"write 0x378 <- 0x05", "write 0x378 <- 0x2A", "write 0x378 <- 0x05"}));
        const QByteArray answer = client.Line();
        // sigabbrev_np gives the name without its "SIG" prefix (such as "TERM"), which is why the
        // pattern and the log line add "SIG".
        const QByteArray name = sigabbrev_np(signal);
        QVERIFY2(QRegularExpression(QStringLiteral("^error pulse: cut short after \\d+\\.\\d{3} ms; rest value 0x05 "
                                                   "written back \\(the server stopped by SIG%1\\)$")
                                        .arg(QString::fromLatin1(name)))
                     .match(QString::fromUtf8(answer))
                     .hasMatch(),
                 answer.constData());
        QVERIFY2(server.Err().endsWith("kelvaro: serve: stopped by SIG" + name + "; socket removed\n"),
                 server.Err().constData());
        QVERIFY(!QFile::exists(path));
    }

    // A socket file a killed server left is replaced (and said so); one a server
    // answers on is refused with one line and status 1, and that server goes on.
    void staleAndLiveSockets()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("k.sock"));
        {
            // Binding creates the socket file. Closing the descriptor without removing the file
            // leaves a path on which nothing listens.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray local = path.toLocal8Bit();
            std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
            QVERIFY(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            close(fd); // as a SIGKILL leaves it
        }
        Server first(path);
        QVERIFY(first.WaitForError("requests on " + path.toUtf8()));
        QVERIFY2(first.Err().contains("kelvaro: serve: replaced the socket " + path.toUtf8()
                                      + " that a server left behind (nothing answered on it)\n"),
                 first.Err().constData());
        // The second server is started on the path the first server answers on. It must end by
        // itself with status 1, and its standard error must be exactly this single line.
        Server second(path);
        QCOMPARE(second.Finish(), 1);
        QCOMPARE(second.Err(), "kelvaro: serve: another server answers on " + path.toUtf8()
                                   + "; stop it first, or give this one a socket of its own with --socket=PATH\n");
        // The first server still answers after the second one was refused.
        Client client(path);
        QVERIFY(client.Connected());
        client.Send("ping");
        QVERIFY(client.Line().startsWith("ok ping "));
        ::kill(pid_t(first.Pid()), SIGTERM);
        QCOMPARE(first.Finish(), 0);
        QVERIFY(!QFile::exists(path));
    }

    // Without --socket, the socket is kelvaro.sock in the runtime folder.
    void defaultSocketInTheRuntimeFolder()
    {
        QTemporaryDir dir;
        QProcess process;
        // XDG_RUNTIME_DIR points at the temporary folder and no --socket is given, so the socket
        // should appear there as kelvaro.sock.
        process.setProcessEnvironment(Environment(dir.path()));
        process.start(QStringLiteral(KELVARO_PROGRAM), {"--simulate=378", "serve"});
        const QString path = dir.filePath(QStringLiteral("kelvaro.sock"));
        QElapsedTimer timer;
        timer.start();
        // Without --trace there is no startup line to wait for, so the test polls every 20 ms for
        // the socket file itself, up to 20 s.
        while (!QFile::exists(path) && timer.elapsed() < 20000)
            QTest::qWait(20);
        Client client(path);
        QVERIFY(client.Connected());
        client.Send("hello");
        QVERIFY(client.Line().startsWith("ok hello protocol=1 "));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!QFile::exists(path));
    }

    // No runtime folder to put the default socket in: one line saying what to do.
    void noRuntimeFolder()
    {
        // The server's message names this per-user folder as the fallback it looked for. Where the
        // folder exists the server would use it, so the test is skipped.
        const QString folder = QStringLiteral("/run/user/%1").arg(getuid());
        if (QFileInfo(folder).isDir())
            QSKIP("this user has a runtime folder");
        QProcess process;
        QProcessEnvironment environment = Environment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVARO_PROGRAM), {"--simulate=378", "serve"});
        // Standard input is closed so that, should the server get as far as reading requests, it
        // could not wait on them.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                 QStringLiteral("kelvaro: serve: no folder for the socket: XDG_RUNTIME_DIR is not set and %1 does not "
                                "exist; give one with --socket=PATH, or --socket=none for standard input alone\n")
                     .arg(folder));
    }

    // No port: one line, status 1, and no socket left behind.
    void noPort()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("k.sock"));
        // --simulate=none gives the server no port at all.
        const ProgramRun run = RunKelvaro({"--simulate=none", "serve", "--socket=" + path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errLines.join('\n').contains(QLatin1String("kelvaro: no parallel port")),
                 qPrintable(run.errLines.join('\n')));
        // The failure about the port must not leave a socket file at the given path.
        QVERIFY(!QFile::exists(path));
    }
};

// Runs the test slots under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestServeCommand)
#include "tst_servecommand.moc"
