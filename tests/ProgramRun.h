// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>

// The exit code, standard output whole, and standard error as non-empty lines; a run that outlives
// the timeout reads as -1 with the single line "did not end".
struct ProgramRun {
    int exitCode;
    QString out;
    QStringList errLines;
};

// Runs the program with no display at all: nothing it does may need one.
// No invoking user is passed on either; variables ("NAME=value") are added.
inline ProgramRun RunKelvaro(const QStringList& arguments, int timeoutMs = 20000, const QStringList& variables = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SUDO_UID", "SUDO_GID", "PKEXEC_UID",
                             "DOAS_USER"})
        environment.remove(QString::fromLatin1(name));
    // Each entry splits at its first '=': "A=b=c" sets A to "b=c", and an entry without '=' sets
    // that name to an empty value.
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVARO_PROGRAM), arguments);
    // With input closed at once, a program that reads it sees its end instead of waiting out the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, {QStringLiteral("did not end")}};
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Qt's QStandardPaths warnings are dropped, so tests see only the program's own messages.
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("QStandardPaths:")); });
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()), lines};
}
