// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How much of a value a message echoes before it is cut.
inline constexpr std::size_t MAX_ECHOED_CHARS = 60;

// Text the user gave, made safe to echo in a one-line message: control characters
// (newline, carriage return, escape, C1 controls, bidirectional overrides) and bytes
// that are not UTF-8 are shown as escapes (\n, \r, \t, \xHH, \u{HHHH}), and a value
// longer than maxChars characters is cut with an ellipsis.
std::string printableText(std::string_view text, std::size_t maxChars = MAX_ECHOED_CHARS);

// Whether text is well-formed UTF-8, and whether it holds a character that
// PrintableText would escape (one that moves the cursor, changes the terminal or
// reorders the line).
bool isUtf8Text(std::string_view text);
bool holdsControlCharacter(std::string_view text);

// The same, in single quotes: 'value'.
std::string QuotedText(std::string_view text, std::size_t maxChars = MAX_ECHOED_CHARS);
