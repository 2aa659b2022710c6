// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmulatedWatch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#ifdef KELVARO_QEMU_GUEST
namespace {

// One boot of the emulated PC per way to the chip; the guest's mode and the prefix of its
// FIGURE lines.
struct EmulatedPath {
    const char* mode;
    // Goes between "FIGURE " and the figure's name in the pattern below, so the ppdev boot's rate
    // is read from a line such as "FIGURE ppdev-watch-rate 2.1e+06".
    const char* figures;
    const char* label;
};
constexpr EmulatedPath PATHS[] = {
    {"watch", "direct", "direct"},
    {"watch-ppdev", "ppdev", "ppdev"},
};

std::vector<ReportRow> rowsOfBoot(const EmulatedPath& path, const EmulatedWatchSettings& settings,
                                  const QString& kernel, const QString& workDir)
{
    const QString scripts = QStringLiteral(KELVARO_QEMU_SCRIPTS);
    // The boot and the program's start cost about a minute on top of the rounds.
    const int limit = static_cast<int>(settings.rounds * settings.seconds * 2) + 120;
    QProcess boot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVARO_QEMU_TIMEOUT"), QString::number(limit));
    // The guest gets the seconds, then the rounds: "3 5" with the default settings.
    environment.insert(QStringLiteral("KELVARO_QEMU_GUEST_ARGS"),
                       QStringLiteral("%1 %2").arg(settings.seconds).arg(settings.rounds));
    boot.setProcessEnvironment(environment);
    // Merged so that one read holds both the FIGURE lines and any error text, which the failure
    // message below prints.
    boot.setProcessChannelMode(QProcess::MergedChannels);
    boot.start(QStringLiteral("sh"), {scripts + QStringLiteral("/run_guest.sh"), QStringLiteral(KELVARO_QEMU_GUEST),
                                      workDir, QStringLiteral("378"), kernel, QLatin1String(path.mode),
                                      QStringLiteral(KELVARO_PROGRAM)});
    // Waits 30 s beyond the limit given to the guest. The outcome is judged only by the exit
    // status and code below, and whatever was printed by then is read either way.
    boot.waitForFinished((limit + 30) * 1000);
    const QString report = QString::fromLocal8Bit(boot.readAll());

    auto figure = [&report, &path](const char* name) {
        const QString pattern =
            QStringLiteral("^FIGURE %1-%2 (\\S+)$").arg(QLatin1String(path.figures), QLatin1String(name));
        const QRegularExpressionMatch match =
            QRegularExpression(pattern, QRegularExpression::MultilineOption).match(report);
        // A figure whose line is absent reads as 0, so a run that printed no ratio can never reach
        // the 0.9 goal.
        return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    };
    const double bare = figure("bare-loop-rate");
    const double watch = figure("watch-rate");
    const double ratio = figure("watch-ratio");
    // The ratio row is Met only when the boot both exited normally with code 0 and gave a ratio of
    // at least 0.9; the rate row is information alone.
    const bool passed = boot.exitStatus() == QProcess::NormalExit && boot.exitCode() == 0;
    if (!passed)
        std::fprintf(stderr, "the emulated PC's %s run failed:\n%s\n", path.label, qPrintable(report.right(4000)));
    const std::string prefix = std::string("emulated PC, ") + path.label;
    return {{prefix + ": watch samples", Format("%.3g /s (bare loop %.3g /s)", watch, bare), {}, ReportRow::Info},
            {prefix + ": watch / bare loop", Format("%.2fx (median of %d rounds)", ratio, settings.rounds), ">= 0.9x",
             passed && ratio >= 0.9 ? ReportRow::Met : ReportRow::Missed}};
}

} // namespace
#endif

std::vector<ReportRow> EmulatedWatchRows(const EmulatedWatchSettings& settings)
{
#ifndef KELVARO_QEMU_GUEST
    (void)settings;
    std::puts("# no emulated-PC figure: this build has no QEMU guest (x86-64 and KELVARO_QEMU_TEST)");
    return {};
#else
    // A machine without the emulator has no figure to give, not a missed one.
    if (qEnvironmentVariableIsEmpty("KELVARO_QEMU")
        && QStandardPaths::findExecutable(QStringLiteral("qemu-system-x86_64")).isEmpty()) {
        std::puts("# no emulated-PC figure: qemu-system-x86_64 is not installed (./test.sh installs it)");
        return {};
    }
    QTemporaryDir work;
    const QString kernel = work.filePath(QStringLiteral("kernel"));
    QProcess unpack;
    unpack.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    unpack.start(QStringLiteral("sh"), {QStringLiteral(KELVARO_QEMU_SCRIPTS "/prepare_kernel.sh"), kernel});
    // The kernel is unpacked once into the scratch folder, and both boots below share it.
    unpack.waitForFinished(120000);

    std::vector<ReportRow> rows;
    for (const EmulatedPath& path : PATHS) {
        std::vector<ReportRow> boot =
            rowsOfBoot(path, settings, kernel, work.filePath(QStringLiteral("boot-") + QLatin1String(path.mode)));
        rows.insert(rows.end(), boot.begin(), boot.end());
    }
    return rows;
#endif
}
