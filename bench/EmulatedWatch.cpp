// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmulatedWatch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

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
    const QString scripts = QStringLiteral(KELVARO_QEMU_SCRIPTS);
    QTemporaryDir work;
    const QString kernel = work.filePath(QStringLiteral("kernel"));
    QProcess unpack;
    unpack.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    unpack.start(QStringLiteral("sh"), {scripts + QStringLiteral("/prepare_kernel.sh"), kernel});
    unpack.waitForFinished(120000);

    // The boot and the program's start cost about a minute on top of the rounds.
    const int limit = static_cast<int>(settings.rounds * settings.seconds * 2) + 120;
    QProcess boot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVARO_QEMU_TIMEOUT"), QString::number(limit));
    environment.insert(QStringLiteral("KELVARO_QEMU_GUEST_ARGS"),
                       QStringLiteral("%1 %2").arg(settings.seconds).arg(settings.rounds));
    boot.setProcessEnvironment(environment);
    boot.setProcessChannelMode(QProcess::MergedChannels);
    boot.start(QStringLiteral("sh"), {scripts + QStringLiteral("/run_guest.sh"), QStringLiteral(KELVARO_QEMU_GUEST),
                                      work.filePath(QStringLiteral("boot")), QStringLiteral("378"), kernel,
                                      QStringLiteral("watch"), QStringLiteral(KELVARO_PROGRAM)});
    boot.waitForFinished((limit + 30) * 1000);
    const QString report = QString::fromLocal8Bit(boot.readAll());

    auto figure = [&report](const char* name) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^FIGURE %1 (\\S+)$").arg(QLatin1String(name)),
                               QRegularExpression::MultilineOption)
                .match(report);
        return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    };
    const double bare = figure("direct-bare-loop-rate");
    const double watch = figure("direct-watch-rate");
    const double ratio = figure("direct-watch-ratio");
    const bool passed = boot.exitStatus() == QProcess::NormalExit && boot.exitCode() == 0;
    if (!passed)
        std::fprintf(stderr, "the emulated PC's run failed:\n%s\n", qPrintable(report.right(4000)));
    return {{"emulated PC, direct: watch samples", Format("%.3g /s (bare loop %.3g /s)", watch, bare), {},
             ReportRow::Info},
            {"emulated PC, direct: watch / bare loop", Format("%.2fx (median of %d rounds)", ratio, settings.rounds),
             ">= 0.9x", passed && ratio >= 0.9 ? ReportRow::Met : ReportRow::Missed}};
#endif
}
