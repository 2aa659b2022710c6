// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/ValueText.h"

#include "port/TrimText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Each character must be a digit of base: a hex letter counts 10 to 15 and anything else counts as
// base itself, so "2A" passes in base 16 but fails in base 10. Empty or over 16 characters is
// refused.
bool allDigits(std::string_view text, int base)
{
    if (text.empty() || text.size() > 16)
        return false;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : base;
        if (digit >= base)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::uint8_t> parseByteText(std::string_view text)
{
    text = trimText(text);
    int base = 10;
    // A prefix is taken only when something follows it: "0x" alone stays base 10 and fails on the
    // x, and a leading 0 alone is plain decimal, so "010" is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    }
    if (!allDigits(text, base))
        return std::nullopt;
    // The base is given, so strtoul reads no prefix itself; with the digits checked only the range
    // is left: "0x100" gives 256 and is refused.
    const unsigned long value = std::strtoul(std::string(text).c_str(), nullptr, base);
    if (value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::int64_t> parseDurationText(std::string_view text)
{
    struct Unit {
        std::string_view name;
        double ns;
    };
    // The empty unit comes last, so a bare number reads as milliseconds; units match exactly, so
    // "MS" or "sec" are refused.
    constexpr Unit UNITS[] = {{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"", 1e6}};
    text = trimText(text);
    std::size_t end = 0;
    // Only digits and dots make the number, so a sign leaves it empty ("-5ms" is refused) and
    // "1e3" leaves the unit "e3", which matches nothing.
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    const std::string number(text.substr(0, end));
    const std::string_view unit = trimText(text.substr(end));
    // A lone dot or more than one dot is refused; ".5" and "5." pass.
    if (number.empty() || number == "." || number.find('.') != number.rfind('.'))
        return std::nullopt;
    for (const Unit& u : UNITS) {
        if (unit != u.name)
            continue;
        // Example: "0.5s" gives 0.5 * 1e9 = 500000000 ns; "2" gives 2000000 ns.
        const double ns = std::strtod(number.c_str(), nullptr) * u.ns;
        // The negated test also refuses a result that is not a number; 360000e9 ns is 100 hours.
        if (!(ns >= 0) || ns > 360'000e9)
            return std::nullopt;
        // Rounds to the nearest nanosecond, halves away from zero: "1.5ns" gives 2.
        return static_cast<std::int64_t>(std::llround(ns));
    }
    return std::nullopt;
}

std::string byteHex(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string durationText(std::int64_t ns)
{
    struct Unit {
        const char* name;
        std::int64_t ns;
    };
    // Units run from largest down and the first that ns reaches is used; the ns unit takes
    // anything smaller, 0 and negatives included. 1500000 gives "1.5 ms", 999 gives "999 ns".
    constexpr Unit UNITS[] = {{"s", 1'000'000'000}, {"ms", 1'000'000}, {"us", 1'000}, {"ns", 1}};
    for (const Unit& unit : UNITS) {
        if (ns >= unit.ns || unit.ns == 1) {
            char text[48];
            std::snprintf(text, sizeof text, "%.6g %s", static_cast<double>(ns) / static_cast<double>(unit.ns),
                          unit.name);
            return text;
        }
    }
    return {};
}

std::string millisecondsText(std::int64_t ns)
{
    char text[48];
    // The division is in double and %.3f rounds, so 8003600 ns gives "8.004".
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
    return text;
}
