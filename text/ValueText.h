// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one grammar of the bytes and times a person types: every option, simulated
// device, trigger, dialog field and the code panel read them here, so that a value
// taken in one place is taken in all of them.

// A byte, mask or code: decimal (42), hexadecimal (0x2A) or binary (0b101010), 0 to
// 255, white space around it allowed. Anything else, junk after the digits included,
// is nothing.
std::optional<std::uint8_t> parseByteText(std::string_view text);

// Why text is not a byte, with the value echoed as every message echoes it (escaped,
// cut with an ellipsis) and the forms that are taken:
// "'0x2G' is not a byte (0-255, such as 42, 0x2A or 0b101010)". noun: "a code", "a mask".
std::string byteRefusal(std::string_view text, std::string_view noun = "a byte");

// What one time field takes. A time is a number, decimals allowed, with ns, us (or
// µs), ms or s in any case, spaces allowed ("8ms", "0.5 s", "250us"); a number
// without a unit is in the field's own unit, the one its help names.
struct TimeRule {
    std::int64_t bareUnitNs; // what a bare number counts: 1'000'000 is milliseconds
    bool zeroAllowed;        // else over 0
    std::int64_t maxNs;
    const char* example;     // a value the field takes, for its messages: "8ms"
    const char* noun = "a time";
};

inline constexpr std::int64_t NS_PER_MS = 1'000'000;
inline constexpr std::int64_t NS_PER_S = 1'000'000'000;
inline constexpr std::int64_t ONE_HOUR_NS = 3600 * NS_PER_S;

// The time within the rule's limits, or nothing.
std::optional<std::int64_t> parseTimeText(std::string_view text, const TimeRule& rule);

// Why text is not a time of the rule, the value echoed as above: "'5min' is not a time
// (over 0, up to 1 h, such as 8ms; units ns, us, ms, s; a bare number is milliseconds)".
std::string timeRefusal(std::string_view text, const TimeRule& rule);

// The unit a bare number counts in, in words: "milliseconds".
std::string bareUnitName(std::int64_t bareUnitNs);

// "0x2A"
std::string byteHex(std::uint8_t value);
// A length of time as a person wrote it, shortest: "8 ms", "1 s", "250 us", "1.5 ms".
std::string durationText(std::int64_t ns);
// Milliseconds with three decimals: "8.003".
std::string millisecondsText(std::int64_t ns);
// Seconds with decimals digits (0 to 9; cut, not rounded) added to out, the same in
// every locale: "1.200000". Recordings and messages write their times so.
void appendSeconds(std::string& out, std::int64_t ns, int decimals);
// "1.200000 s": six decimals.
std::string secondsText(std::int64_t ns);
