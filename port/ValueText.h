// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A byte as people write trigger codes: decimal (42), hexadecimal (0x2A) or binary
// (0b101010), 0 to 255. Anything else, junk after the digits included, is nothing.
std::optional<std::uint8_t> parseByteText(std::string_view text);

// A length of time: a number, decimals allowed, with ns, us, ms or s ("8ms", "0.5s",
// "250us"); a bare number is milliseconds. Negative, not a number or over 100 hours
// is nothing.
std::optional<std::int64_t> parseDurationText(std::string_view text);

// "0x2A"
std::string byteHex(std::uint8_t value);
// A length of time as a person wrote it, shortest: "8 ms", "1 s", "250 us", "1.5 ms".
std::string durationText(std::int64_t ns);
// Milliseconds with three decimals: "8.003".
std::string millisecondsText(std::int64_t ns);
