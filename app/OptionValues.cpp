// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OptionValues.h"

#include <QByteArray>

// Parses text as a time under rule. On refusal it returns "option: reason" from timeRefusal and
// leaves ns unchanged; otherwise it stores the nanoseconds and returns an empty string.
QString readTimeOption(const QString& option, const QString& text, const TimeRule& rule, std::int64_t& ns)
{
    // view points into utf8's buffer, which must outlive it.
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    const std::optional<std::int64_t> read = parseTimeText(view, rule);
    if (!read)
        return QStringLiteral("%1: %2").arg(option, QString::fromStdString(timeRefusal(view, rule)));
    ns = *read;
    return {};
}

// Works as for times, with noun naming the value in byteRefusal's reason.
QString readByteOption(const QString& option, const QString& text, std::uint8_t& value, const char* noun)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    const std::optional<std::uint8_t> read = parseByteText(view);
    if (!read)
        return QStringLiteral("%1: %2").arg(option, QString::fromStdString(byteRefusal(view, noun)));
    value = *read;
    return {};
}
