// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Example: "/opt/bin/kelvaro" gives "/opt/bin/kelvaro.HLP", "/a.b/run.exe" gives "/a.b/run.HLP",
// and ".hidden" gives ".hidden.HLP".
QString helpFileFor(const QString& programPath)
{
    const qsizetype nameStart = programPath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file; it is not an extension.
    const bool hasExtension = dot > nameStart;
    return (hasExtension ? programPath.left(dot) : programPath) + QStringLiteral(".HLP");
}

namespace {

HelpFileText Result(HelpFileText::Outcome outcome, const QString& reason)
{
    HelpFileText result;
    result.outcome = outcome;
    result.reason = reason;
    return result;
}

// Text, as people write it: tabs, line and page breaks, no other control characters.
bool looksLikeText(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Rejects DEL and every C0 control character except tab, line feed, carriage return and
        // form feed.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7F)
            return false;
    }
    return true;
}

} // namespace

HelpFileText readHelpFile(const QString& path)
{
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Result(HelpFileText::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    struct stat info {};
    // fstat checks the file already opened, so the path cannot be swapped between the check and
    // the read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Result(HelpFileText::Refused, QStringLiteral("not a regular file"));
    if (info.st_size > MAX_HELP_FILE_BYTES)
        return Result(HelpFileText::Refused, QStringLiteral("larger than %1 bytes").arg(MAX_HELP_FILE_BYTES));

    // The size may change under us: never read past the limit.
    QByteArray bytes(MAX_HELP_FILE_BYTES + 1, Qt::Uninitialized);
    // The buffer holds one byte more than the limit, so a file that grew after fstat is caught by
    // the check below.
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + total, std::size_t(bytes.size() - total));
        // A read interrupted by a signal is retried instead of being reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Result(HelpFileText::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        total += n;
    }
    if (total > MAX_HELP_FILE_BYTES)
        return Result(HelpFileText::Refused, QStringLiteral("larger than %1 bytes").arg(MAX_HELP_FILE_BYTES));
    bytes.truncate(total);

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Invalid UTF-8 sets the decoder's error flag; valid UTF-8 with stray control characters is
    // refused too.
    if (decoder.hasError() || !looksLikeText(text))
        return Result(HelpFileText::Refused, QStringLiteral("not UTF-8 text"));
    HelpFileText result;
    result.outcome = HelpFileText::Read;
    result.text = text;
    return result;
}

// Set by the build from the install folders it was configured with.
#ifndef KELVARO_DATA_FROM_BIN
#define KELVARO_DATA_FROM_BIN "../share/kelvaro"
#endif

// Example: "/usr/bin/kelvaro" gives "/usr/bin/../share/kelvaro/kelvaro.HLP", cleaned to
// "/usr/share/kelvaro/kelvaro.HLP"; a bare "kelvaro" is resolved from "./".
QString installedHelpFileFor(const QString& programPath)
{
    const QString beside = helpFileFor(programPath);
    const qsizetype nameStart = beside.lastIndexOf(QLatin1Char('/')) + 1;
    const QString folder = nameStart > 0 ? beside.left(nameStart) : QStringLiteral("./");
    return QDir::cleanPath(folder + QStringLiteral(KELVARO_DATA_FROM_BIN "/") + beside.mid(nameStart));
}

QString locateHelpFile(const QString& programPath)
{
    const QString beside = helpFileFor(programPath);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = installedHelpFileFor(programPath);
    // When neither exists, the path beside the program is returned, so the missing-file message
    // names that one.
    return QFileInfo::exists(installed) ? installed : beside;
}
