// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clocale>
#include <string>

// The C library set to a locale whose decimal mark is a comma (de_DE.UTF-8), as the
// window sets the user's, for as long as this lives. The test set-up makes the locale
// with localedef where it is missing (the locale_de_DE fixture); active() says whether
// it could be had.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
        : m_before(std::setlocale(LC_ALL, nullptr))
    {
        m_active = std::setlocale(LC_ALL, NAME) != nullptr && *std::localeconv()->decimal_point == ',';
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
