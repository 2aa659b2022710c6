// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServeLatency.h"

#include "port/PulseTimer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <string>

namespace {

// Passed to the script as the width of each code, in seconds.
constexpr double WIDTH_S = 0.008;
const char* const PARPORT = "/dev/parport0";

QString Python()
{
    // The absolute path is preferred, with a search of PATH when it is missing.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3");
}

struct Measured {
    // When this is non-empty, the two vectors are left empty.
    std::string unavailable; // why there are no figures
    std::vector<std::int64_t> latency;
    std::vector<std::int64_t> widthError;
};

// Runs the script in one of its modes and reads its figures.
Measured RunScript(const QString& mode, const QString& target, int count)
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(KELVARO_PYTHON_SOURCE));
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -B together with PYTHONDONTWRITEBYTECODE keeps the script from writing bytecode files.
    script.start(Python(), {"-B", QStringLiteral(KELVARO_BENCH_SOURCE "/serve_latency.py"), mode, target,
                            QString::number(count), QString::number(WIDTH_S)});
    Measured measured;
    // Allows 200 ms per code plus 60 s: 1000 codes get 260 s. On a timeout or a non-zero exit, the
    // script is killed and reaped before returning.
    if (!script.waitForFinished(count * 200 + 60000) || script.exitCode() != 0) {
        script.kill();
        script.waitForFinished();
        measured.unavailable = "the script failed";
        return measured;
    }
    // Output that is not a JSON object parses to an empty object, which yields no latencies and
    // shows as "no figures" in AddRows.
    const QJsonObject figures = QJsonDocument::fromJson(script.readAllStandardOutput()).object();
    if (figures.contains(QStringLiteral("unavailable"))) {
        measured.unavailable = figures.value(QStringLiteral("unavailable")).toString().toStdString();
        return measured;
    }
    // The numbers arrive as JSON doubles and are truncated to whole nanoseconds.
    for (const QJsonValue value : figures.value(QStringLiteral("latency_ns")).toArray())
        measured.latency.push_back(static_cast<std::int64_t>(value.toDouble()));
    for (const QJsonValue value : figures.value(QStringLiteral("width_error_ns")).toArray())
        measured.widthError.push_back(static_cast<std::int64_t>(value.toDouble()));
    return measured;
}

double Us(std::int64_t ns)
{
    return static_cast<double>(ns) / 1000.0;
}

// Latency and width error rows of one way; goals where given (limits in us, 0: none).
void AddRows(std::vector<ReportRow>& rows, const std::string& way, const Measured& measured, double latencyMedian,
             double latencyP99, double widthMedian, double widthP99)
{
    if (!measured.unavailable.empty() || measured.latency.empty()) {
        rows.push_back({way, "not measured: " + (measured.unavailable.empty() ? "no figures" : measured.unavailable),
                        "", ReportRow::Info});
        return;
    }
    const auto row = [&rows](const std::string& figure, double us, double limit, const std::string& note) {
        // A limit of 0 leaves the goal empty and makes the row information only.
        const std::string goal = limit > 0 ? Format("< %g us", limit) : "";
        rows.push_back({figure, Format("%.1f us%s", us, note.c_str()), goal,
                        limit <= 0 ? ReportRow::Info : us < limit ? ReportRow::Met : ReportRow::Missed});
    };
    const TimeSpread latency = spreadOf(measured.latency);
    const std::string count = Format(" (%zu codes of 8 ms)", measured.latency.size());
    row(way + ": request to write, median", Us(latency.median), latencyMedian, count);
    row(way + ": request to write, p99", Us(latency.p99), latencyP99, Format(", max %.1f us", Us(latency.max)));
    std::vector<std::int64_t> errors;
    for (std::int64_t error : measured.widthError)
        errors.push_back(error < 0 ? -error : error);
    // Without width figures, only the latency rows are added.
    if (errors.empty())
        return;
    const TimeSpread width = spreadOf(errors);
    row(way + ": width error, median", Us(width.median), widthMedian, "");
    row(way + ": width error, p99", Us(width.p99), widthP99, Format(", max %.1f us", Us(width.max)));
}

// Who takes the codes: kelvaro serve, or the window that accepts them (drawn for nobody).
enum class Server { Serve, ServeRealtime, Window };

// The server on the simulated port for the time of one run of the script.
Measured ThroughServer(const char* program, Server kind, int count, std::string& refusal)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("k.sock"));
    QProcess server;
    // Standard error is the only output kept, so that the refusal line can be read after the
    // server stops.
    server.setStandardInputFile(QProcess::nullDevice());
    server.setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments = {"--simulate=378"};
    if (kind == Server::Window) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window start without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        server.setProcessEnvironment(environment);
        arguments << QStringLiteral("--accept-codes") << "--socket=" + socket;
    } else {
        arguments << QStringLiteral("serve") << "--socket=" + socket;
    }
    if (kind == Server::ServeRealtime)
        arguments << QStringLiteral("--realtime");
    server.start(QString::fromLatin1(program), arguments);
    const Measured measured = RunScript(QStringLiteral("socket"), socket, count);
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    server.waitForFinished(20000);
    const QString err = QString::fromLocal8Bit(server.readAllStandardError());
    for (const QString& line : err.split(QLatin1Char('\n'))) {
        // The last line containing "--realtime:" becomes the refusal, and ServeRows reports that
        // message instead of the real-time figures.
        if (line.contains(QLatin1String("--realtime:")))
            refusal = line.toStdString();
    }
    return measured;
}

} // namespace

std::vector<ReportRow> ServeRows(const char* program, const ServeSettings& settings)
{
    std::vector<ReportRow> rows;
    std::string refusal;
    // Latency goals are a median under 100 us and a p99 under 1000 us; there are no width goals
    // without real-time scheduling.
    AddRows(rows, "serve, socket", ThroughServer(program, Server::Serve, settings.codes, refusal), 100, 1000, 0, 0);
    // Cleared before each run so that a message from an earlier server cannot count as a refusal
    // for the next one.
    refusal.clear();
    const Measured realtime = ThroughServer(program, Server::ServeRealtime, settings.codes, refusal);
    if (refusal.empty())
        AddRows(rows, "serve --realtime, socket", realtime, 100, 1000, 20, 100);
    else
        rows.push_back({"serve --realtime, socket", "not measured: " + refusal, "", ReportRow::Info});
    refusal.clear();
    AddRows(rows, "window --accept-codes, socket", ThroughServer(program, Server::Window, settings.codes, refusal), 100,
            1000, 0, 0);
    // The ppdev path is measured only where the device file exists.
    if (QFile::exists(QString::fromLatin1(PARPORT)))
        AddRows(rows, "Python over ppdev", RunScript(QStringLiteral("ppdev"), QString::fromLatin1(PARPORT), settings.codes),
                0, 0, 0, 0);
    else
        rows.push_back({"Python over ppdev", std::string("not measured: no ") + PARPORT + " on this machine", "",
                        ReportRow::Info});
    // In process mode, the script gets the program's path as its target and its own count of
    // codes, processCodes.
    AddRows(rows, "kelvaro pulse per code",
            RunScript(QStringLiteral("process"), QString::fromLatin1(program), settings.processCodes), 0, 0, 0, 0);
    return rows;
}
