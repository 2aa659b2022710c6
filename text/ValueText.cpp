// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/ValueText.h"

#include "text/LowerText.h"
#include "text/PrintableText.h"
#include "text/TrimText.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Refuses empty text and anything over 16 characters. Every other character maps to its digit
// value, and anything that is not a hex digit maps to base so it always fails. In base 10, "2A"
// fails because A maps to 10, and a sign or a space fails everywhere, so strtoul later sees only
// digits.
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

struct TimeUnitName {
    std::string_view name;
    std::int64_t ns;
};
// "µs" in both of its spellings: the micro sign and the Greek letter mu.
constexpr TimeUnitName TIME_UNITS[] = {
    {"ns", 1}, {"us", 1'000}, {"\u00B5s", 1'000}, {"\u03BCs", 1'000}, {"ms", NS_PER_MS}, {"s", NS_PER_S},
};

// A limit as people say it: "1 h", "60 s", "10 s".
std::string limitText(std::int64_t ns)
{
    // Only whole hours use "h": 3600 s gives "1 h", while 5400 s falls through to durationText.
    if (ns >= ONE_HOUR_NS && ns % ONE_HOUR_NS == 0)
        return std::to_string(ns / ONE_HOUR_NS) + " h";
    return durationText(ns);
}

// Beyond this a limit is no limit a person would meet.
constexpr std::int64_t NO_REAL_LIMIT_NS = 100LL * 24 * ONE_HOUR_NS;

} // namespace

std::optional<std::uint8_t> parseByteText(std::string_view text)
{
    text = trimText(text);
    int base = 10;
    // A prefix is taken only when something follows it. "0x" alone stays two characters long and
    // fails in base 10 on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    }
    if (!allDigits(text, base))
        return std::nullopt;
    const unsigned long value = std::strtoul(std::string(text).c_str(), nullptr, base);
    // The range is checked after parsing, so "256" is refused while "0x0FF" is taken.
    if (value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::string byteRefusal(std::string_view text, std::string_view noun)
{
    return QuotedText(text) + " is not " + std::string(noun) + " (0-255, such as 42, 0x2A or 0b101010)";
}

std::optional<std::int64_t> parseTimeText(std::string_view text, const TimeRule& rule)
{
    text = trimText(text);
    std::size_t end = 0;
    std::size_t digits = 0;
    std::size_t points = 0;
    // The scan keeps digits and points; the first other character starts the unit.
    for (; end < text.size(); ++end) {
        if (std::isdigit(static_cast<unsigned char>(text[end])))
            ++digits;
        else if (text[end] == '.')
            ++points;
        else
            break;
    }
    // Twenty digits say more than any limit allows.
    if (digits == 0 || points > 1 || end > 20)
        return std::nullopt;
    // The unit is trimmed, so a space between number and unit is allowed. An empty unit means the
    // rule's bare unit, and an unknown unit leaves 0 and is refused.
    const std::string unit = lowerText(trimText(text.substr(end)));
    std::int64_t unitNs = unit.empty() ? rule.bareUnitNs : 0;
    for (const TimeUnitName& known : TIME_UNITS) {
        if (unit == known.name)
            unitNs = known.ns;
    }
    if (unitNs == 0)
        return std::nullopt;
    // from_chars: a point, whatever the locale (the window sets the user's).
    double number = 0;
    const std::string_view digitsText = text.substr(0, end);
    // The result is not checked; digitsText holds only digits and at most one point.
    std::from_chars(digitsText.data(), digitsText.data() + digitsText.size(), number);
    const double ns = number * static_cast<double>(unitNs);
    // !(ns >= 0) also refuses NaN. Comparing in double before llround keeps the rounded value
    // within maxNs: "0.5 s" gives 5e8 ns.
    if (!(ns >= 0) || ns > static_cast<double>(rule.maxNs))
        return std::nullopt;
    const std::int64_t rounded = std::llround(ns);
    // Rounding can reach zero: "0.4ns" rounds to 0 and is refused unless the rule allows zero.
    if (rounded == 0 && !rule.zeroAllowed)
        return std::nullopt;
    return rounded;
}

std::string bareUnitName(std::int64_t bareUnitNs)
{
    switch (bareUnitNs) {
    case NS_PER_S: return "seconds";
    case NS_PER_MS: return "milliseconds";
    case 1'000: return "microseconds";
    case 1: return "nanoseconds";
    // Any other unit is named by its length, e.g. 10'000'000 gives "10 ms units".
    default: return durationText(bareUnitNs) + " units";
    }
}

std::string timeRefusal(std::string_view text, const TimeRule& rule)
{
    std::string range;
    // Limits of 100 days or more are left out of the message. With zero refused and maxNs one
    // hour, the range reads "over 0, up to 1 h".
    const bool limited = rule.maxNs < NO_REAL_LIMIT_NS;
    if (rule.zeroAllowed)
        range = limited ? "0 to " + limitText(rule.maxNs) : "0 or more";
    else
        range = limited ? "over 0, up to " + limitText(rule.maxNs) : "over 0";
    return QuotedText(text) + " is not " + rule.noun + " (" + range + ", such as " + rule.example
           + "; units ns, us, ms, s; a bare number is " + bareUnitName(rule.bareUnitNs) + ")";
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
    constexpr Unit UNITS[] = {{"s", 1'000'000'000}, {"ms", 1'000'000}, {"us", 1'000}, {"ns", 1}};
    for (const Unit& unit : UNITS) {
        // Picks the first unit no larger than ns and prints six significant digits: 1'500'000
        // gives "1.5 ms". The ns entry always matches, so 0 and negative values give "… ns".
        if (ns >= unit.ns || unit.ns == 1) {
            char text[48];
            const auto end = std::to_chars(text, text + sizeof text,
                                           static_cast<double>(ns) / static_cast<double>(unit.ns),
                                           std::chars_format::general, 6);
            return std::string(text, end.ptr) + " " + unit.name;
        }
    }
    return {};
}

std::string millisecondsText(std::int64_t ns)
{
    char text[48];
    // Fixed to three decimals: 8'003'000 gives "8.003".
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(ns) / 1e6, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

void appendSeconds(std::string& out, std::int64_t ns, int decimals)
{
    decimals = std::clamp(decimals, 0, 9); // a nanosecond is the finest there is
    const char* sign = ns < 0 ? "-" : "";
    if (ns < 0)
        ns = -ns;
    std::int64_t scale = 1;
    // scale is 10^(9 - decimals). With 6 decimals it is 1000, and the integer division cuts rather
    // than rounds: 1'200'000'000 gives "1.200000".
    for (int i = decimals; i < 9; ++i)
        scale *= 10;
    char text[48];
    // The sign is printed apart from the digits because ns was made positive, so -1'500'000'000
    // gives "-1.500000"; %0* pads the fraction to decimals digits.
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", sign, static_cast<long long>(ns / 1'000'000'000), decimals,
                  static_cast<long long>(ns % 1'000'000'000 / scale));
    out += text;
}

std::string secondsText(std::int64_t ns)
{
    std::string text;
    appendSeconds(text, ns, 6);
    return text + " s";
}
