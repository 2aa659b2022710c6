// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DisplayCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QList>
#include <QPluginLoader>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QString ADVICE = QStringLiteral("set DISPLAY (X11) or WAYLAND_DISPLAY, or start with -platform offscreen");

// The value of "-name VALUE", "--name VALUE" or "-name=VALUE"; the last one counts.
QString optionValue(const QStringList& arguments, const QString& name)
{
    QString value;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        if (argument.startsWith(QLatin1String("--")))
            argument.remove(0, 1);
        if (argument == QLatin1Char('-') + name && i + 1 < arguments.size())
            value = arguments[++i];
        else if (argument.startsWith(QLatin1Char('-') + name + QLatin1Char('=')))
            value = argument.mid(name.size() + 2);
    }
    return value;
}

// The folders the toolkit looks in for platform plug-ins, in its order.
QStringList platformPluginFolders(const QStringList& arguments)
{
    QStringList folders;
    QString named = optionValue(arguments, QStringLiteral("platformpluginpath"));
    if (named.isEmpty())
        named = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!named.isEmpty())
        folders << named;
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return folders;
}

// The keys of the platform plug-ins in those folders, read from their metadata
// without loading them.
QStringList installedPlatformPlugins(const QStringList& folders)
{
    QStringList keys;
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
            if (!meta.value(QLatin1String("IID")).toString().contains(QLatin1String("QPlatformIntegrationFactory")))
                continue;
            for (const QJsonValue& key : meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray())
                keys << key.toString().toLower();
        }
    }
    keys.removeDuplicates();
    return keys;
}

QString namedPlatform(const QStringList& arguments, const DisplayEnvironment& environment)
{
    const QString platform = optionValue(arguments, QStringLiteral("platform"));
    return platform.isEmpty() ? environment.platform : platform;
}

QString namedDisplay(const QStringList& arguments, const DisplayEnvironment& environment)
{
    const QString display = optionValue(arguments, QStringLiteral("display"));
    return display.isEmpty() ? environment.display : display;
}

// The platforms the toolkit will try, in its order, by plug-in key ("xcb", "wayland").
// Named none: X11 when there is a display to reach, else none at all.
QString platformToTry(const QStringList& arguments, const DisplayEnvironment& environment)
{
    const QString platform = namedPlatform(arguments, environment);
    return platform.isEmpty() ? platformToChoose(arguments, environment) : platform;
}

QStringList platformCandidates(const QStringList& arguments, const DisplayEnvironment& environment)
{
    // "name:options" carries options.
    QStringList names;
    for (const QString& candidate : platformToTry(arguments, environment).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << candidate.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    if (names.isEmpty() && !namedDisplay(arguments, environment).isEmpty())
        names << QStringLiteral("xcb");
    return names;
}

// A plug-in the toolkit ships under its usual file name, libqKEY.so.
bool hasPluginFile(const QStringList& folders, const QString& key)
{
    return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
        return QFileInfo::exists(folder + QStringLiteral("/libq") + key + QStringLiteral(".so"));
    });
}

QString missingPluginLine(const QString& platform)
{
    return QStringLiteral("Qt's platform plug-in '%1' is not installed (it is in the package %2)")
        .arg(platform, platformPluginPackage(platform));
}

} // namespace

DisplayEnvironment currentDisplayEnvironment(const QStringList& arguments)
{
    DisplayEnvironment environment{qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
                                   qEnvironmentVariable("WAYLAND_DISPLAY"), {}};
    // The platforms to be tried are usually there under their usual file names; only
    // when one is not does it take reading every plug-in's metadata to know.
    const QStringList folders = platformPluginFolders(arguments);
    const QStringList wanted = platformCandidates(arguments, environment);
    const bool found = !wanted.isEmpty() && std::all_of(wanted.begin(), wanted.end(), [&](const QString& key) {
        return hasPluginFile(folders, key);
    });
    environment.platformPlugins = found ? wanted : installedPlatformPlugins(folders);
    return environment;
}

QString platformPluginPackage(const QString& platform)
{
    // As Debian 12 splits them; the rest come with the toolkit's GUI library.
    static const std::pair<const char*, const char*> PACKAGES[] = {
        {"wayland", "qt6-wayland"}, {"vnc", "qt6-qpa-plugins"}, {"eglfs", "libqt6opengl6"}, {"minimalegl", "libqt6opengl6"}};
    for (const auto& [prefix, package] : PACKAGES) {
        if (platform.startsWith(QLatin1String(prefix)))
            return QLatin1String(package);
    }
    return QStringLiteral("libqt6gui6");
}

QString platformToChoose(const QStringList& arguments, const DisplayEnvironment& environment)
{
    if (namedPlatform(arguments, environment).isEmpty() && namedDisplay(arguments, environment).isEmpty() &&
        !environment.waylandDisplay.isEmpty())
        return QStringLiteral("wayland");
    return {};
}

void usePlatformToChoose(const QStringList& arguments, const DisplayEnvironment& environment)
{
    if (const QString platform = platformToChoose(arguments, environment); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toUtf8());
}

QString displayProblem(const QStringList& arguments, const DisplayEnvironment& environment)
{
    const bool x11 = !namedDisplay(arguments, environment).isEmpty();
    const bool wayland = !environment.waylandDisplay.isEmpty();

    // The toolkit tries the platforms listed, in turn.
    const QStringList candidates = platformCandidates(arguments, environment);
    if (candidates.isEmpty())
        return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set; ") + ADVICE;
    QString missing;
    for (const QString& name : candidates) {
        if (!(name == QLatin1String("xcb") ? x11 : name.startsWith(QLatin1String("wayland")) ? wayland : true))
            continue;
        if (!environment.platformPlugins.isEmpty() && !environment.platformPlugins.contains(name)) {
            if (missing.isEmpty())
                missing = name;
            continue;
        }
        return {};
    }
    if (!missing.isEmpty())
        return QStringLiteral("no display: %1; install that package, or %2").arg(missingPluginLine(missing), ADVICE);
    return QStringLiteral("no display: the platform '%1' has no display server to use; %2").arg(platformToTry(arguments, environment), ADVICE);
}

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// The toolkit's warning for a plug-in it could not find, with the plug-in's name.
const QLatin1String MISSING_PLUGIN_WORDS("Could not find the Qt platform plugin");
const QRegularExpression MISSING_PLUGIN(MISSING_PLUGIN_WORDS + QStringLiteral(" \"([^\"]+)\""));

// The toolkit's warning of a missing plug-in says where it looked, not what to install.
QString withPackageNamed(const QString& text)
{
    // Any other message passes as it is, without compiling the expression.
    if (!text.contains(MISSING_PLUGIN_WORDS))
        return text;
    const QRegularExpressionMatch match = MISSING_PLUGIN.match(text);
    return match.hasMatch() ? missingPluginLine(match.captured(1)) : text;
}

int s_status = 0;
QtMessageHandler s_previous = nullptr;
QList<HeldMessage>* s_held = nullptr;

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        s_held->append({type, context.category, text});
        return;
    }
    // The toolkit's own reason: a plug-in it could not find, else what it said of the
    // display, else its last word.
    QString reason = s_held->isEmpty() ? text : s_held->constLast().text;
    for (const HeldMessage& message : *s_held) {
        if (message.text.contains(QLatin1String("display"), Qt::CaseInsensitive)) {
            reason = message.text;
            break;
        }
    }
    for (const HeldMessage& message : *s_held) {
        if (MISSING_PLUGIN.match(message.text).hasMatch()) {
            reason = withPackageNamed(message.text);
            break;
        }
    }
    reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    std::fprintf(stderr, "kelvaro: no display: %s; %s\n", reason.toLocal8Bit().constData(),
                 ADVICE.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(s_status);
}

} // namespace

DisplayGuard::DisplayGuard(int status)
{
    s_status = status;
    s_held = new QList<HeldMessage>;
    s_previous = qInstallMessageHandler(holdOrEnd);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(s_previous);
    for (const HeldMessage& message : *s_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, withPackageNamed(message.text));
    }
    delete s_held;
    s_held = nullptr;
}
