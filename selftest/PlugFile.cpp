// SPDX-License-Identifier: GPL-3.0-or-later
#include "selftest/PlugFile.h"

#include "pins/PinMap.h"
#include "text/PrintableText.h"
#include "port/UserFile.h"

#include <algorithm>
#include <charconv>

namespace {

// True only when the whole text is a number that fits an int: empty text, trailing characters
// ("3x") or overflow fail. A leading minus is accepted, so "3--5" gives in = -5, which checkWire
// then rejects as off the connector.
bool parsePin(std::string_view text, int& pin)
{
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, pin);
    return !text.empty() && error == std::errc{} && rest == end;
}

// Status pins are the only pins counted as inputs whatever the data direction.
bool isInputPin(int pin)
{
    return isStatusPin(pin) != 0;
}

std::string pinText(int pin)
{
    return "pin " + std::to_string(pin);
}

} // namespace

// The checks run in order, and some reorder the pair: a status pin is moved to the input end, then
// a data-and-control pair is turned so the control line drives the data pin. Reaching the last
// check with a control input means the output is a control pin too, since a ground, status or data
// output has been ruled out or swapped by then.
std::string checkWire(PlugWire& wire)
{
    for (int pin : {wire.out, wire.in}) {
        if (pin < 1 || pin > PIN_COUNT)
            return pinText(pin) + " is not on the connector (pins 1 to 25)";
        if (pinAt(pin).kind == PinKind::Ground)
            return pinText(pin) + " is a ground pin";
    }
    if (wire.out == wire.in)
        return "a pin cannot be wired to itself";
    // Status pins only read; data pins read once the data lines are turned around,
    // which takes a control line to drive them.
    if (isInputPin(wire.out) && isInputPin(wire.in))
        return "pins " + std::to_string(wire.out) + " and " + std::to_string(wire.in)
               + " are both inputs: nothing drives this wire";
    if (isInputPin(wire.out))
        std::swap(wire.out, wire.in);
    if (isDataPin(wire.out) && isDataPin(wire.in))
        return "pins " + std::to_string(wire.out) + " and " + std::to_string(wire.in)
               + " are both data lines, which are all outputs or all inputs together";
    if (isDataPin(wire.out) && pinAt(wire.in).kind == PinKind::Control)
        std::swap(wire.out, wire.in);
    if (pinAt(wire.in).kind == PinKind::Control)
        return "pins " + std::to_string(wire.out) + " and " + std::to_string(wire.in)
               + " are both control lines, which are outputs";
    return {};
}

PlugFileParse parsePlugText(std::string_view text)
{
    text = withoutByteOrderMark(text);
    PlugFileParse result;
    int lineNumber = 0;
    std::size_t lineStart = 0;
    // Each pass takes one line. The last line needs no newline, because a missing '\n' gives npos
    // and min() clamps it to the text's end. Everything after '#' is dropped before the line is
    // split.
    while (lineStart < text.size()) {
        ++lineNumber;
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        line = line.substr(0, line.find('#'));
        lineStart = lineEnd + 1;

        std::size_t at = 0;
        while (at < line.size()) {
            // Spaces, tabs, carriage returns and commas all separate pairs, so "2-15,3-13" and
            // CRLF text parse alike.
            at = line.find_first_not_of(" \t\r,", at);
            if (at == std::string_view::npos)
                break;
            const std::size_t end = std::min(line.find_first_of(" \t\r,", at), line.size());
            const std::string_view token = line.substr(at, end - at);
            at = end;

            const std::string where = "line " + std::to_string(lineNumber) + ": " + QuotedText(token) + ": ";
            // Split at the first dash; a token without one, or whose halves are not both whole
            // numbers, is reported and skipped.
            const std::size_t dash = token.find('-');
            PlugWire wire;
            if (dash == std::string_view::npos || !parsePin(token.substr(0, dash), wire.out)
                || !parsePin(token.substr(dash + 1), wire.in)) {
                result.errors.push_back(where + "not a pair of pin numbers like 3-13");
                continue;
            }
            if (const std::string problem = checkWire(wire); !problem.empty()) {
                result.errors.push_back(where + problem);
                continue;
            }
            // A pin may belong to one wire only, and only wires already accepted count. The error
            // names the new wire's output when that is the shared pin, else its input.
            const auto clash = std::find_if(result.wires.begin(), result.wires.end(), [&](const PlugWire& other) {
                return other.out == wire.out || other.out == wire.in || other.in == wire.out || other.in == wire.in;
            });
            if (clash != result.wires.end()) {
                const int pin = (clash->out == wire.out || clash->in == wire.out) ? wire.out : wire.in;
                result.errors.push_back(where + pinText(pin) + " is already used by " + wireName(*clash));
                continue;
            }
            result.wires.push_back(wire);
        }
    }
    // Empty or comment-only text gets one error so that ok() fails with a reason; when other
    // errors exist, they already explain the failure.
    if (result.wires.empty() && result.errors.empty())
        result.errors.push_back("no wires given (pairs like 2-15 3-13)");
    return result;
}

// Each comment gets a '# ' prefix so that parsePlugText skips it, and each wire is written by
// wireName on a line of its own.
std::string formatPlugText(const std::vector<PlugWire>& wires, const std::vector<std::string>& comments)
{
    std::string text;
    for (const std::string& comment : comments)
        text += "# " + comment + "\n";
    for (const PlugWire& wire : wires)
        text += wireName(wire) + "\n";
    return text;
}
