// SPDX-License-Identifier: GPL-3.0-or-later
// kelvaro serve's socket and transport: the socket file's permissions, stale and live
// sockets, and clients on a real socket: a line too long, answers in order, a client
// that closes or is killed during its pulse.
#include "PortFixture.h"
#include "TestPrinting.h"
#include "server/LineServer.h"
#include "server/SessionTarget.h"
#include "server/SocketFile.h"

#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Traffic = std::vector<PortAccess>;

namespace {

std::string PathIn(const QTemporaryDir& dir, const char* name)
{
    return (dir.path() + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

int Connect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket file that a killed server left: bound, then closed without removing it.
void MakeStaleSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    QVERIFY(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    listen(fd, 1);
    close(fd);
}

void SendText(int fd, const std::string& text)
{
    QCOMPARE(write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// The next line from the server, or "(none)" after five seconds.
std::string ReadLine(int fd, std::string& buffer)
{
    for (int rounds = 0; rounds < 500 && buffer.find('\n') == std::string::npos; ++rounds) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 10) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        buffer.append(chunk, std::size_t(got));
    }
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos)
        return "(none)";
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
}

// The server on a simulated port whose data register holds 0x07, its loop on a
// thread of its own, every port access noted.
struct RunningServer {
    // With a stream: standard input and output as in kelvaro serve.
    explicit RunningServer(const std::string& path, int inFd = -1, int outFd = -1)
    {
        if (inFd >= 0)
            server.addStream(inFd, outFd);
        port.Chip(0x378).write(DATA_REGISTER, 0x07);
        port.ClearLog();
        port.recorder.setListener([this](const PortAccess& access) {
            const std::lock_guard<std::mutex> lock(mutex);
            accesses.push_back(access);
        });
        socket = std::move(SocketFile::open({path, {}, {}})).value();
        server.addListener(socket->fd());
        loop = std::thread([this] {
            while (!stop) {
                server.processEvents(20);
                clients = server.clientCount();
            }
        });
    }
    ~RunningServer() { Stop(); }
    void Stop()
    {
        if (!loop.joinable())
            return;
        stop = true;
        loop.join();
        handler.shutdown({});
    }
    Traffic Accesses()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return accesses;
    }
    void ClearAccesses()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        accesses.clear();
    }
    // As the server's own thread saw it after its last round.
    std::size_t Clients() const { return clients; }
    // Waits until the port has seen this access.
    bool WaitFor(const PortAccess& wanted, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            const Traffic seen = Accesses();
            if (std::find(seen.begin(), seen.end(), wanted) != seen.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    PortFixture port{"378"};
    SessionTarget target{port.session, 0x378, "simulated"};
    RequestHandler handler{target, "9.9"};
    LineServer server{handler};
    std::unique_ptr<SocketFile> socket;
    std::thread loop;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::atomic<std::size_t> clients{0};
    Traffic accesses;
};

const Traffic PULSE_THEN_REST = {R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x2A), W(0x378, 0x07)};

} // namespace

class TestServerSocket : public QObject {
    Q_OBJECT
private slots:
    // 0600 from the bind on (the umask, put back after), or 0660 for a group.
    void socketModes_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<int>("mode");
        QTest::newRow("the user alone") << false << 0600;
        QTest::newRow("a group") << true << 0660;
    }
    void socketModes()
    {
        QFETCH(bool, group);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const std::string path = PathIn(dir, "k.sock");
        const mode_t before = umask(0022);
        auto opened = SocketFile::open({path, group ? std::optional<gid_t>(getgid()) : std::nullopt, "mine"});
        QCOMPARE(umask(before), mode_t(0022));
        QVERIFY2(opened.ok(), opened.error().c_str());
        struct stat info {};
        QVERIFY(lstat(path.c_str(), &info) == 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(int(info.st_mode & 07777), mode);
        QCOMPARE(info.st_uid, getuid());
        if (group)
            QCOMPARE(info.st_gid, getgid());
        // Nothing else is left in the folder: the name it was made under is gone.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"k.sock"});
        opened.value()->remove();
        QVERIFY(lstat(path.c_str(), &info) != 0);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const std::string path = PathIn(dir, "k.sock");
        MakeStaleSocket(path);
        QCOMPARE(Connect(path), -1);
        auto opened = SocketFile::open({path, {}, {}});
        QVERIFY2(opened.ok(), opened.error().c_str());
        QVERIFY(opened.value()->replacedStale());
        const int client = Connect(path);
        QVERIFY(client >= 0);
        close(client);
    }

    // A socket a server answers on is never taken over; the first server keeps it.
    void liveSocketIsRefused()
    {
        QTemporaryDir dir;
        const std::string path = PathIn(dir, "k.sock");
        auto first = SocketFile::open({path, {}, {}});
        QVERIFY(first.ok());
        const auto second = SocketFile::open({path, {}, {}});
        QVERIFY(!second.ok());
        QVERIFY2(second.error() == "another server answers on " + path
                                       + "; stop it first, or give this one a socket of its own with --socket=PATH",
                 second.error().c_str());
        const int client = Connect(path);
        QVERIFY(client >= 0);
        close(client);
    }

    // What is not a socket is never removed: a file, a folder, a link to a socket.
    void otherFilesAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << "file";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link to a stale socket") << "link";
    }
    void otherFilesAreLeftAlone()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const std::string path = PathIn(dir, "k.sock");
        if (kind == QLatin1String("file"))
            QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
        else if (kind == QLatin1String("folder"))
            QDir().mkdir(QString::fromStdString(path));
        else {
            MakeStaleSocket(PathIn(dir, "other.sock"));
            QVERIFY(symlink("other.sock", path.c_str()) == 0);
        }
        const auto opened = SocketFile::open({path, {}, {}});
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error() == path + " is there and is not a socket; it is left as it is", opened.error().c_str());
        struct stat info {};
        QVERIFY(lstat(path.c_str(), &info) == 0);
    }

    // At the end only the socket made here is removed, not one put in its place since.
    void removeLeavesAnotherFile()
    {
        QTemporaryDir dir;
        const std::string path = PathIn(dir, "k.sock");
        auto opened = SocketFile::open({path, {}, {}});
        QVERIFY(opened.ok());
        QVERIFY(unlink(path.c_str()) == 0);
        QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
        opened.value()->remove();
        QVERIFY(QFile::exists(QString::fromStdString(path)));
    }

    void pathTooLongOrFolderMissing()
    {
        const auto tooLong = SocketFile::open({"/tmp/" + std::string(120, 'k'), {}, {}});
        QVERIFY(!tooLong.ok());
        QVERIFY2(tooLong.error().find("is too long for a socket (125 bytes; at most 107)") != std::string::npos,
                 tooLong.error().c_str());
        const auto noFolder = SocketFile::open({"/nonexistent-kelvaro/k.sock", {}, {}});
        QVERIFY(!noFolder.ok());
        QCOMPARE(noFolder.error(), std::string("--socket: no folder /nonexistent-kelvaro for /nonexistent-kelvaro/k.sock"));
    }

    // A line over the limit is one error line; the connection stays and takes the next.
    void lineTooLongIsRefused()
    {
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        const int client = Connect(server.socket->path());
        QVERIFY(client >= 0);
        std::string buffer;
        SendText(client, std::string(100'000, 'x') + "\nping\n");
        QCOMPARE(ReadLine(client, buffer), std::string("error request longer than 512 bytes; refused, nothing done"));
        QVERIFY(ReadLine(client, buffer).starts_with("ok ping mono_ns="));
        SendText(client, "set data=1" + std::string(600, ' ') + "\nget\n");
        QCOMPARE(ReadLine(client, buffer), std::string("error request longer than 512 bytes; refused, nothing done"));
        QVERIFY(ReadLine(client, buffer).starts_with("ok get data=0x07 "));
        close(client);
        QCOMPARE(server.Accesses(), (Traffic{R(0x378, 0x07), R(0x379, 0x7F), R(0x37A, 0x0C)}));
    }

    // The transport on a Qt event loop, as a window would run it: one QSocketNotifier
    // on its poll descriptor, processEvents(0) when it fires. A pulse's answer comes
    // from the pulse thread's wake-up through the same descriptor.
    void drivenByAQtEventLoop()
    {
        QTemporaryDir dir;
        PortFixture port("378");
        SessionTarget target(port.session, 0x378, "simulated");
        RequestHandler handler(target, "9.9");
        LineServer server(handler);
        auto socket = std::move(SocketFile::open({PathIn(dir, "k.sock"), {}, {}})).value();
        server.addListener(socket->fd());
        QSocketNotifier notifier(server.pollFd(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&server] { server.processEvents(0); });

        const int client = Connect(socket->path());
        SendText(client, "pulse 0x2A 20ms\nget\n");
        std::string buffer;
        const auto lines = [&]() {
            char chunk[4096];
            const ssize_t got = recv(client, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0)
                buffer.append(chunk, std::size_t(got));
            return std::count(buffer.begin(), buffer.end(), '\n');
        };
        QVERIFY(QTest::qWaitFor([&] { return lines() >= 2; }, 10000));
        QVERIFY2(buffer.starts_with("ok pulse code=0x2A rest=0x00 "), buffer.c_str());
        QVERIFY2(buffer.find("\nok get data=0x00 ") != std::string::npos, buffer.c_str());
        close(client);
        handler.shutdown({});
    }

    // A client that takes no more answers: the server's write fails (EPIPE) without a
    // SIGPIPE, which would end whatever program serves (this test keeps the default
    // action), and the server goes on for the others.
    void clientThatStopsReading()
    {
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        const int client = Connect(server.socket->path());
        QVERIFY(shutdown(client, SHUT_RD) == 0);
        SendText(client, "ping\nping\n");
        const int other = Connect(server.socket->path());
        std::string buffer;
        SendText(other, "ping\n");
        QVERIFY(ReadLine(other, buffer).starts_with("ok ping "));
        close(other);
        close(client);
    }

    // Requests sent together are answered in order: the get waits for the pulse's end.
    void answersComeInOrder()
    {
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        const int client = Connect(server.socket->path());
        std::string buffer;
        SendText(client, "pulse 0x2A 20ms\r\nget\nbogus\n");
        QVERIFY(ReadLine(client, buffer).starts_with("ok pulse code=0x2A rest=0x07 "));
        QVERIFY(ReadLine(client, buffer).starts_with("ok get data=0x07 "));
        QVERIFY(ReadLine(client, buffer).starts_with("error 'bogus' is not a request"));
        close(client);
    }

    // A client that closes or is killed during its pulse gets the rest value written
    // back at once, not at the end of the pulse; the server goes on for the others.
    void clientGoneDuringItsPulse_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("closes") << false;
        QTest::newRow("killed") << true;
    }
    void clientGoneDuringItsPulse()
    {
        QFETCH(bool, killed);
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        const std::string path = server.socket->path();
        int client = -1;
        pid_t child = -1;
        if (killed) {
            child = fork();
            if (child == 0) {
                const int fd = Connect(path);
                const char request[] = "pulse 0x2A 600s\n";
                [[maybe_unused]] const ssize_t sent = write(fd, request, sizeof request - 1);
                pause();
                _exit(0);
            }
        } else {
            client = Connect(path);
            SendText(client, "pulse 0x2A 600s\n");
        }
        QVERIFY(server.WaitFor(W(0x378, 0x2A)));
        if (killed) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        } else {
            close(client);
        }
        // Within the wait's bound, far short of the pulse's 600 s: the client's going ended it.
        QVERIFY(server.WaitFor(W(0x378, 0x07)));
        QCOMPARE(server.Accesses(), PULSE_THEN_REST);
        const int other = Connect(path);
        std::string buffer;
        SendText(other, "pulse 1 1ms\n");
        QVERIFY(ReadLine(other, buffer).starts_with("ok pulse code=0x01 rest=0x07 "));
        close(other);
    }

    // A client that ends its lines with CRLF keeps its connection for good: its
    // 70,000th request is answered as its first was.
    void crlfClientIsAnsweredForGood()
    {
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        const int client = Connect(server.socket->path());
        std::string buffer;
        std::string batch;
        for (int i = 0; i < 1000; ++i)
            batch += "ping\r\n";
        for (int round = 0; round < 70; ++round) {
            SendText(client, batch);
            for (int i = 0; i < 1000; ++i) {
                const std::string answer = ReadLine(client, buffer);
                if (!answer.starts_with("ok ping "))
                    QFAIL(qPrintable(QStringLiteral("request %1: %2").arg(round * 1000 + i + 1).arg(answer.c_str())));
            }
        }
        close(client);
    }

    // Line ends sent while the client's pulse runs are held up to the input's
    // budget, then left in the socket: the sender stalls long before 32 MB.
    void newlineFloodDuringAPulse()
    {
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        const int client = Connect(server.socket->path());
        SendText(client, "pulse 0x2A 600s\n");
        QVERIFY(server.WaitFor(W(0x378, 0x2A)));
        const std::string flood(64 * 1024, '\n');
        std::size_t sent = 0;
        // Until the server has taken nothing for two seconds.
        while (sent < 32u * 1024 * 1024) {
            pollfd wait{client, POLLOUT, 0};
            if (poll(&wait, 1, 2000) <= 0)
                break;
            const ssize_t written = send(client, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written > 0)
                sent += std::size_t(written);
        }
        QVERIFY2(sent < 8u * 1024 * 1024, qPrintable(QString::number(sent)));
        close(client);
        QVERIFY(server.WaitFor(W(0x378, 0x07)));
    }

    // What a client sent before it closed is carried out, every time: a set is
    // written; a pulse is cut short at once, nobody waiting for it.
    void requestThenClose_data()
    {
        QTest::addColumn<bool>("pulse");
        QTest::newRow("set") << false;
        QTest::newRow("pulse") << true;
    }
    void requestThenClose()
    {
        QFETCH(bool, pulse);
        QTemporaryDir dir;
        RunningServer server(PathIn(dir, "k.sock"));
        for (int i = 0; i < 50; ++i) {
            const std::uint8_t code = std::uint8_t(0x10 + i);
            const int client = Connect(server.socket->path());
            SendText(client, (pulse ? "pulse " : "set data=") + std::to_string(code) + (pulse ? " 600s\n" : "\n"));
            close(client);
            QVERIFY2(server.WaitFor(W(0x378, code)), qPrintable(QString::number(i)));
            if (pulse)
                QVERIFY2(server.WaitFor(W(0x378, 0x07)), qPrintable(QString::number(i)));
            QTRY_COMPARE_WITH_TIMEOUT(server.Clients(), std::size_t(0), 5000);
            server.ClearAccesses();
        }
    }

    // Standard input is a client of its own, not one of the 64 the socket takes.
    void standardInputIsNotCounted()
    {
        QTemporaryDir dir;
        int input[2];
        int output[2];
        QVERIFY(pipe(input) == 0 && pipe(output) == 0);
        RunningServer server(PathIn(dir, "k.sock"), input[0], output[1]);
        std::vector<int> clients;
        std::string buffer;
        for (int i = 0; i < 64; ++i) {
            clients.push_back(Connect(server.socket->path()));
            SendText(clients.back(), "ping\n");
            QVERIFY2(ReadLine(clients.back(), buffer).starts_with("ok ping "), qPrintable(QString::number(i)));
        }
        const int refused = Connect(server.socket->path());
        QVERIFY(ReadLine(refused, buffer).starts_with("error too many clients (64)"));
        close(refused);
        for (const int fd : clients)
            close(fd);
        QTRY_COMPARE_WITH_TIMEOUT(server.Clients(), std::size_t(1), 5000);
        server.Stop();
        for (const int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
    }
};

QTEST_GUILESS_MAIN(TestServerSocket)
#include "tst_serversocket.moc"
