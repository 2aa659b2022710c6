/*
 * Keeps the path of the chosen pin-names file in persistent settings and loads names from it.
 * LoadNamesFile wraps LoadPinNames: a read failure becomes a failed result, and each bad-line
 * problem is prefixed with the path. LoadStartupNames prefers a file named by the caller over the
 * remembered one, takes its names on success, and collects messages for the caller to show. An
 * unreadable named file marks startup as failed. An unreadable remembered file only adds messages
 * and is erased from settings, so the next start does not meet it again.
 */
#include "pins/PinNamesSetting.h"

#include <QSettings>

namespace {

const QString NAMES_KEY = QStringLiteral("pins/namesFile");
constexpr qsizetype MAX_NAME_PROBLEMS_TOLD = 5;

QSettings KelvaroSettings()
{
    return QSettings(QStringLiteral("Kelvaro"), QStringLiteral("kelvaro"));
}

} // namespace

QString RememberedNamesFile()
{
    return KelvaroSettings().value(NAMES_KEY).toString();
}

void RememberNamesFile(const QString& path)
{
    QSettings settings = KelvaroSettings();
    // An empty path erases the key instead of storing an empty value.
    if (path.isEmpty())
        settings.remove(NAMES_KEY);
    else
        settings.setValue(NAMES_KEY, path);
}

Result<LoadedNames> LoadNamesFile(const QString& path)
{
    const Result<PinNamesParse> parsed = LoadPinNames(path.toStdString());
    if (!parsed)
        return Result<LoadedNames>::failure(parsed.error());
    LoadedNames loaded{parsed->names, {}};
    for (const std::string& problem : parsed->problems)
        loaded.problems << QStringLiteral("%1: %2").arg(path, QString::fromStdString(problem));
    return loaded;
}

StartupNames LoadStartupNames(const QString& namedFile)
{
    StartupNames startup;
    const QString file = namedFile.isEmpty() ? RememberedNamesFile() : namedFile;
    if (file.isEmpty())
        return startup;
    const Result<LoadedNames> loaded = LoadNamesFile(file);
    const QStringList problems = loaded ? loaded->problems : QStringList();
    if (loaded) {
        startup.names = loaded->names;
    } else {
        startup.messages << QString::fromStdString(loaded.error());
        startup.failed = !namedFile.isEmpty();
        // Said once: a remembered file that has gone bad is no reason not to start.
        if (namedFile.isEmpty()) {
            startup.messages << QStringLiteral("the names file chosen in the window is forgotten; choose it again "
                                               "with Options > Pin names");
            RememberNamesFile(QString());
        }
    }
    // A binary file would give a bad line per line: a few say enough.
    startup.messages << problems.mid(0, MAX_NAME_PROBLEMS_TOLD);
    // Example: 12 bad lines give the first 5 problems, then one line saying "and 7 more bad
    // lines".
    if (problems.size() > MAX_NAME_PROBLEMS_TOLD)
        startup.messages << QStringLiteral("%1: and %2 more bad lines").arg(file).arg(problems.size() - MAX_NAME_PROBLEMS_TOLD);
    return startup;
}
