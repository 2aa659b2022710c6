// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinNames.h"

#include "pins/PinMap.h"
#include "text/PrintableText.h"
#include "port/UserFile.h"

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 40;
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;

// Indexed by pin, so slot 0 is an unused blank and pin p's standard name sits at p.
const std::array<std::string, 26> DEFAULT_NAMES = {
    "",        "nStrobe", "D0",     "D1",     "D2",       "D3",     "D4",    "D5",    "D6",
    "D7",      "nAck",    "Busy",   "PaperOut", "Select", "nAutoFd", "nError", "nInit", "nSelectIn",
    "GND",     "GND",     "GND",    "GND",    "GND",      "GND",    "GND",   "GND",
};

// Spaces, tabs and carriage returns count as blanks, so lines from CRLF files trim too; an
// all-blank line yields an empty view.
std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Why a line cannot name a pin, or empty when it can.
std::string check(std::string_view line, int& pin, std::string& name)
{
    // The min turns npos, for a line of digits only, into the line's length.
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    const std::string_view number = line.substr(0, digits);
    if (digits == 0) {
        const std::string_view word = line.substr(0, line.find_first_of(" \t"));
        return QuotedText(word) + " is not a pin number (write PIN NAME, such as: 2 X step)";
    }
    // Three or more digits give pin 0 without calling stoi, so "007" is reported as off the
    // connector and stoi never sees a long number; two digits such as "02" read as 2.
    pin = digits > 2 ? 0 : std::stoi(std::string(number));
    if (pin < 1 || pin > PIN_COUNT)
        return "pin " + printableText(number) + " is not on the connector (1-25)";
    // Rejects a number that runs straight into text, such as "2X step".
    if (digits < line.size() && line[digits] != ' ' && line[digits] != '\t')
        return QuotedText(line.substr(0, line.find_first_of(" \t"))) + " is not a pin number";
    // Inner blanks stay part of the name: "2  X step " names pin 2 "X step".
    name = std::string(trim(line.substr(digits)));
    if (name.empty())
        return "pin " + std::to_string(pin) + " has no name";
    // Names reach terminals, JSON and CSV as they are: only UTF-8 text that cannot
    // move the cursor or reorder the line.
    if (!isUtf8Text(name))
        return "the name of pin " + std::to_string(pin) + " is not UTF-8 text";
    if (holdsControlCharacter(name))
        return "the name of pin " + std::to_string(pin) + " holds a control character";
    if (name.size() > MAX_NAME_LENGTH)
        return "the name of pin " + std::to_string(pin) + " is longer than " + std::to_string(MAX_NAME_LENGTH)
               + " characters";
    return {};
}

} // namespace

PinNames::PinNames()
    : m_names(DEFAULT_NAMES)
{
}

bool PinNames::isDefault(int pin) const
{
    // Compares text, so a file line that repeats the standard name still counts as default.
    return name(pin) == defaultName(pin);
}

const std::string& PinNames::defaultName(int pin)
{
    return DEFAULT_NAMES[static_cast<std::size_t>(pin)];
}

PinNamesParse parsePinNames(std::string_view text)
{
    text = withoutByteOrderMark(text);
    PinNamesParse result;
    // Zero means not yet named, since line numbers start at 1.
    std::array<int, 26> namedOn{}; // the line that named each pin
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // A last line without a newline ends at the text's end; start then passes size() and the
        // loop stops, so a final newline adds no empty line.
        start = end + 1;
        ++lineNumber;
        // '#' cuts the line anywhere, so a name can never contain one.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        int pin = 0;
        std::string name;
        std::string problem = check(line, pin, name);
        if (problem.empty() && namedOn[static_cast<std::size_t>(pin)] != 0)
            problem = "pin " + std::to_string(pin) + " is already named on line "
                      + std::to_string(namedOn[static_cast<std::size_t>(pin)]);
        if (!problem.empty()) {
            result.problems.push_back("line " + std::to_string(lineNumber) + ": " + problem);
            continue;
        }
        namedOn[static_cast<std::size_t>(pin)] = lineNumber;
        result.names.setName(pin, std::move(name));
    }
    return result;
}

Result<PinNamesParse> loadPinNames(const std::string& path)
{
    const Result<std::string> text = readUserFile(path, MAX_FILE_SIZE);
    if (!text) {
        const std::string& why = text.error();
        // A file over MAX_FILE_SIZE is told apart by readUserFile's "larger than" message and gets
        // a hint instead of a read error.
        return Result<PinNamesParse>::failure(
            why.starts_with("larger than") ? "the names file " + QuotedText(path, 200) + " is " + why + "; is it the right file?"
                                           : "cannot read the names file " + QuotedText(path, 200) + ": " + why);
    }
    // Problems in the lines still make a successful result; only an unreadable file fails.
    return parsePinNames(text.value());
}
