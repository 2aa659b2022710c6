#include "pins/PinNamesSetting.h"

#include <QSettings>

namespace {

const QString NAMES_KEY = QStringLiteral("pins/namesFile");
constexpr qsizetype MAX_NAME_PROBLEMS_TOLD = 5;

QSettings Settings()
{
    return QSettings(QStringLiteral("Kelvaro"), QStringLiteral("kelvaro"));
}

} // namespace

QString RememberedNamesFile()
{
    return Settings().value(NAMES_KEY).toString();
}

void RememberNamesFile(const QString& path)
{
    QSettings settings = Settings();
    if (path.isEmpty())
        settings.remove(NAMES_KEY);
    else
        settings.setValue(NAMES_KEY, path);
}

bool LoadNamesFile(const QString& path, PinNames& names, QStringList& problems, QString& error)
{
    PinNamesParse parsed;
    std::string why;
    if (!LoadPinNames(path.toStdString(), parsed, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    names = parsed.names;
    problems.clear();
    for (const std::string& problem : parsed.problems)
        problems << QStringLiteral("%1: %2").arg(path, QString::fromStdString(problem));
    return true;
}

StartupNames LoadStartupNames(const QString& namedFile)
{
    StartupNames startup;
    const QString file = namedFile.isEmpty() ? RememberedNamesFile() : namedFile;
    if (file.isEmpty())
        return startup;
    QStringList problems;
    QString error;
    if (!LoadNamesFile(file, startup.names, problems, error)) {
        startup.messages << error;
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
    if (problems.size() > MAX_NAME_PROBLEMS_TOLD)
        startup.messages << QStringLiteral("%1: and %2 more bad lines").arg(file).arg(problems.size() - MAX_NAME_PROBLEMS_TOLD);
    return startup;
}
