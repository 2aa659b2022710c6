// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/PrintableText.h"

#include <cstdio>

namespace {

// Length of the UTF-8 sequence at text[i] and the code point it holds; 0 when malformed.
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& codePoint)
{
    // The lead byte is read as unsigned so that the comparisons with 0x80 and the bit masks below
    // hold whether char is signed or not.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start sequences of 2, 3 and 4 bytes. min is the
    // smallest code point that needs that many bytes, so an overlong form is refused: C0 80
    // decodes to 0, which is below 0x80.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this check comes before any text[i +
    // k] is read.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Surrogates and values past 0x10FFFF are refused as well. E2 80 8E passes and gives 0x200E.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Characters that move the cursor, change the terminal or reorder the line.
bool isControl(char32_t c)
{
    // Covers C0 controls (tab and newline included), DEL and C1, the directional marks, the line
    // and paragraph separators with the embeddings and overrides 0x2028 to 0x202E, the isolates
    // 0x2066 to 0x2069, and the byte order mark.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escape(char32_t c)
{
    switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    char buffer[16];
    if (c < 0x100)
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    else
        std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(c));
    return buffer;
}

} // namespace

std::string printableText(std::string_view text, std::size_t maxChars)
{
    std::string out;
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // The limit counts characters, not bytes, and is checked before the next one is read. The
        // ellipsis is therefore added only when text remains: a text of exactly maxChars is not
        // cut, and maxChars 0 turns any non-empty text into just the ellipsis.
        if (chars == maxChars)
            return out + "\u2026";
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, i, c);
        if (length == 0) {
            // A malformed byte is escaped on its own (0xFF gives \xFF), and decoding starts again
            // at the next byte.
            out += escape(static_cast<unsigned char>(text[i]));
            i += 1;
        } else {
            if (isControl(c))
                out += escape(c);
            else
                out.append(text.substr(i, length));
            i += length;
        }
        // An escape counts as one character, however long its output.
        ++chars;
    }
    return out;
}

bool isUtf8Text(std::string_view text)
{
    char32_t c = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        // Stops at the first malformed sequence; empty text counts as UTF-8.
        if ((length = decodeUtf8(text, i, c)) == 0)
            return false;
    }
    return true;
}

bool holdsControlCharacter(std::string_view text)
{
    char32_t c = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        length = decodeUtf8(text, i, c);
        // A malformed byte is stepped over one at a time and is never counted as a control.
        if (length == 0)
            length = 1;
        else if (isControl(c))
            return true;
    }
    return false;
}

std::string QuotedText(std::string_view text, std::size_t maxChars)
{
    // The quotes go around the already cut text, so the ellipsis lands inside them.
    return "'" + printableText(text, maxChars) + "'";
}
