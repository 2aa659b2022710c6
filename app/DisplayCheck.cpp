#include "app/DisplayCheck.h"

#include <QList>
#include <cstdio>
#include <cstdlib>

namespace {

const QString ADVICE = QStringLiteral("set DISPLAY (X11) or WAYLAND_DISPLAY, or start with -platform offscreen");

// The value of "-name VALUE", "--name VALUE" or "-name=VALUE"; the last one counts.
QString OptionValue(const QStringList& arguments, const QString& name)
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

} // namespace

DisplayEnvironment CurrentDisplayEnvironment()
{
    return {qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
            qEnvironmentVariable("WAYLAND_DISPLAY")};
}

QString DisplayProblem(const QStringList& arguments, const DisplayEnvironment& environment)
{
    QString platform = OptionValue(arguments, QStringLiteral("platform"));
    if (platform.isEmpty())
        platform = environment.platform;
    QString display = OptionValue(arguments, QStringLiteral("display"));
    if (display.isEmpty())
        display = environment.display;
    const bool x11 = !display.isEmpty();
    const bool wayland = !environment.waylandDisplay.isEmpty();

    // The toolkit tries the platforms listed, in turn; "name:options" carries options.
    const QStringList candidates = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (candidates.isEmpty()) {
        if (x11 || wayland)
            return {};
        return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set; ") + ADVICE;
    }
    for (const QString& candidate : candidates) {
        const QString name = candidate.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb") ? x11 : name.startsWith(QLatin1String("wayland")) ? wayland : true)
            return {};
    }
    return QStringLiteral("no display: the platform '%1' has no display server to use; %2").arg(platform, ADVICE);
}

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

int s_status = 0;
QtMessageHandler s_previous = nullptr;
QList<HeldMessage>* s_held = nullptr;

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        s_held->append({type, context.category, text});
        return;
    }
    // The toolkit's own reason: what it said of the display, else its last word.
    QString reason = s_held->isEmpty() ? text : s_held->constLast().text;
    for (const HeldMessage& message : *s_held) {
        if (message.text.contains(QLatin1String("display"), Qt::CaseInsensitive)) {
            reason = message.text;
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
    s_previous = qInstallMessageHandler(HoldOrEnd);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(s_previous);
    for (const HeldMessage& message : *s_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    delete s_held;
    s_held = nullptr;
}
