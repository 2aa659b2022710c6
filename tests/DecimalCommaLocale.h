// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>
#include <clocale>
#include <string>

// The C library set to a locale whose decimal mark is a comma (de_DE.UTF-8), as the
// window sets the user's, for as long as this lives. A system without that locale has
// it made with localedef (Debian's locales package holds its source); active() says
// whether it could be had.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
        : m_before(std::setlocale(LC_ALL, nullptr))
    {
        // Asked of `locale -a` first: the C library remembers a locale it did not find.
        QProcess list;
        list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
        list.waitForFinished();
        if (!QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n')).contains(QLatin1String("de_DE.utf8")))
            QProcess::execute(QStringLiteral("localedef"), {"-i", "de_DE", "-f", "UTF-8", NAME});
        std::setlocale(LC_ALL, NAME);
        m_active = *std::localeconv()->decimal_point == ',';
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return m_active; }
    static constexpr const char* WHY_NOT =
        "no de_DE.UTF-8 locale, and localedef could not make it (as root, with Debian's locales package)";

private:
    static constexpr const char* NAME = "de_DE.UTF-8";
    std::string m_before;
    bool m_active = false;
};
