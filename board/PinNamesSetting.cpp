// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinNamesSetting.h"

#include "board/KelvaroSettings.h"

namespace {

// The settings key that holds the path of the chosen names file between runs.
const QString NAMES_KEY = QStringLiteral("pins/namesFile");
constexpr qsizetype MAX_NAME_PROBLEMS_TOLD = 5;

} // namespace

QString rememberedNamesFile()
{
    return kelvaroSettings().value(NAMES_KEY).toString();
}

void rememberNamesFile(const QString& path)
{
    // An empty path removes the key, so a later rememberedNamesFile gets an empty string.
    QSettings settings = kelvaroSettings();
    if (path.isEmpty())
        settings.remove(NAMES_KEY);
    else
        settings.setValue(NAMES_KEY, path);
}

// A file that cannot be read passes its error straight through. Otherwise each bad line is
// prefixed with the path, as "names.txt: …".
Result<LoadedNames> loadNamesFile(const QString& path)
{
    const Result<PinNamesParse> parsed = loadPinNames(path.toStdString());
    if (!parsed)
        return Result<LoadedNames>::failure(parsed.error());
    LoadedNames loaded{parsed->names, {}};
    for (const std::string& problem : parsed->problems)
        loaded.problems << QStringLiteral("%1: %2").arg(path, QString::fromStdString(problem));
    return loaded;
}

StartupNames loadStartupNames(const QString& namedFile)
{
    StartupNames startup;
    // A name given on the command line wins over the remembered one. With neither, the run starts
    // with no names, no messages and failed false.
    const QString file = namedFile.isEmpty() ? rememberedNamesFile() : namedFile;
    if (file.isEmpty())
        return startup;
    const Result<LoadedNames> loaded = loadNamesFile(file);
    const QStringList problems = loaded ? loaded->problems : QStringList();
    if (loaded) {
        startup.names = loaded->names;
    } else {
        startup.messages << QString::fromStdString(loaded.error());
        // Only a file named on the command line marks the start as failed.
        startup.failed = !namedFile.isEmpty();
        // Said once: a remembered file that has gone bad is no reason not to start.
        if (namedFile.isEmpty()) {
            startup.messages << QStringLiteral("the names file chosen in the window is forgotten; choose it again "
                                               "with Options > Pin names");
            rememberNamesFile(QString());
        }
    }
    // A binary file would give a bad line per line: a few say enough.
    startup.messages << problems.mid(0, MAX_NAME_PROBLEMS_TOLD);
    // With 8 bad lines, the first 5 are shown, then one line saying "and 3 more bad lines".
    if (problems.size() > MAX_NAME_PROBLEMS_TOLD)
        startup.messages << QStringLiteral("%1: and %2 more bad lines").arg(file).arg(problems.size() - MAX_NAME_PROBLEMS_TOLD);
    return startup;
}
