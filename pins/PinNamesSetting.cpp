#include "pins/PinNamesSetting.h"

#include <QSettings>

namespace {

const QString NAMES_KEY = QStringLiteral("pins/namesFile");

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
    }
    startup.messages << problems;
    return startup;
}
