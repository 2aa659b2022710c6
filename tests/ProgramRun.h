#pragma once

#include <QProcess>
#include <QStringList>

struct ProgramRun {
    int exitCode;
    QString out;
    QStringList errLines;
};

// Runs the program with no display at all: nothing it does may need one.
inline ProgramRun RunKelvaro(const QStringList& arguments, int timeoutMs = 20000)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVARO_PROGRAM), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, {QStringLiteral("did not end")}};
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}
