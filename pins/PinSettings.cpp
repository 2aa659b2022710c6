// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinSettings.h"

#include "pins/PinMap.h"
#include "text/LowerText.h"
#include "text/PrintableText.h"
#include "text/TrimText.h"
#include "text/ValueText.h"

#include <cctype>

namespace {

struct RegisterWord {
    std::string_view name;
    // A pointer to the ByteSettings member this word fills, so one table serves both data= and
    // control=.
    std::optional<std::uint8_t> ByteSettings::*value;
    std::uint8_t allowed; // the bits the word may set
};
constexpr RegisterWord REGISTER_WORDS[] = {
    {"data", &ByteSettings::data, 0xFF},
    {"control", &ByteSettings::control, CONTROL_PIN_BITS},
};

// Levels as a user may write them.
struct LevelWord {
    std::string_view word;
    bool high;
};
// Compared with the lowercased text after '=', so "HIGH" and "Low" match too; surrounding spaces
// are not trimmed there.
constexpr LevelWord LEVEL_WORDS[] = {{"0", false}, {"1", true}, {"low", false}, {"high", true}};

const RegisterWord* wordOf(std::string_view text)
{
    // Only the text before the first '=' is the name, trimmed and lowercased, so " Data =0x2A" is
    // the data word.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return nullptr;
    const std::string name = lowerText(trimText(text.substr(0, equals)));
    for (const RegisterWord& word : REGISTER_WORDS) {
        if (name == word.name)
            return &word;
    }
    return nullptr;
}

// A pin number as people type it: decimal digits, an optional sign, white space around.
std::optional<int> pinNumber(std::string_view text)
{
    text = trimText(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // After an optional '+', only digits are accepted, so "-3" fails the digit test. Nine digits
    // at most keep value * 10 within an int. Example: " +07 " gives 7.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string addByteWord(std::string_view text, ByteSettings& bytes)
{
    const RegisterWord* word = wordOf(text);
    // Reached only after wordOf matched, so word is not null and the '=' exists.
    const std::string_view valueText = text.substr(text.find('=') + 1);
    const std::optional<std::uint8_t> value = parseByteText(valueText);
    if (!value)
        return "set " + std::string(word->name) + "=: " + byteRefusal(valueText);
    // Any bit outside allowed refuses the word. For example, control=0x10 fails because only the
    // pin bits are allowed, while data accepts all eight bits.
    if ((*value & ~word->allowed) != 0)
        return "set: " + QuotedText(text)
               + ": only control bits 0-3 carry pins (0x00-0x0F); the direction and interrupt bits are kept as they are";
    // A register already given refuses a second word instead of being overwritten.
    if (bytes.*(word->value))
        return "set: " + std::string(word->name) + "= is given twice";
    bytes.*(word->value) = value;
    return {};
}

std::string parsePinWord(std::string_view text, PinSetting& setting)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return "set: " + QuotedText(text) + " is not PIN=LEVEL (such as 2=1)";
    const std::optional<int> pin = pinNumber(text.substr(0, equals));
    // The range is checked before pinAt is consulted. Status and ground pins are refused next, so
    // only output pins reach the level parse.
    if (!pin || *pin < 1 || *pin > PIN_COUNT)
        return "set: " + QuotedText(text.substr(0, equals)) + " is not a pin of the connector (1-25)";
    const PinKind kind = pinAt(*pin).kind;
    if (kind == PinKind::Status)
        return "set: pin " + std::to_string(*pin) + " is an input; the outputs are pins 1-9, 14, 16 and 17";
    if (kind == PinKind::Ground)
        return "set: pin " + std::to_string(*pin) + " is a ground; the outputs are pins 1-9, 14, 16 and 17";
    const std::string level = lowerText(text.substr(equals + 1));
    for (const LevelWord& word : LEVEL_WORDS) {
        if (level == word.word) {
            setting = {*pin, word.high};
            return {};
        }
    }
    return "set: bad level " + QuotedText(text.substr(equals + 1)) + " for pin " + std::to_string(*pin)
           + " (use 0 or 1)";
}

} // namespace

bool isByteSettingWord(std::string_view word)
{
    return wordOf(word) != nullptr;
}

// Byte words go straight into bytes. Pin words are parsed, and a pin already listed refuses the
// word, so pins holds each pin once, in the order given. A pin that clashes with a whole register
// is not caught here: checkPinRequest looks at the finished request once all words are in.
std::string addSettingWord(std::string_view word, PinRequest& request)
{
    if (isByteSettingWord(word))
        return addByteWord(word, request.bytes);
    PinSetting setting{};
    if (std::string error = parsePinWord(word, setting); !error.empty())
        return error;
    for (const PinSetting& earlier : request.pins) {
        if (earlier.pin == setting.pin)
            return "set: pin " + std::to_string(setting.pin) + " is given twice";
    }
    request.pins.push_back(setting);
    return {};
}

// Runs over the complete request. The first pin whose register is also given whole produces the
// message, and an empty string means no clash.
std::string checkPinRequest(const PinRequest& request)
{
    for (const PinSetting& setting : request.pins) {
        const PinKind kind = pinAt(setting.pin).kind;
        if (kind == PinKind::Data && request.bytes.data)
            return "set: pin " + std::to_string(setting.pin) + " is a data line, and data= sets them all";
        if (kind == PinKind::Control && request.bytes.control)
            return "set: pin " + std::to_string(setting.pin) + " is a control line, and control= sets them all";
    }
    return {};
}

bool controlPinsIn(const std::vector<PinSetting>& pins)
{
    for (const PinSetting& setting : pins) {
        if (pinAt(setting.pin).kind == PinKind::Control)
            return true;
    }
    return false;
}

std::uint8_t withControlBits(std::uint8_t control, std::uint8_t bits)
{
    // Example: control 0xE5 with bits 0x0A gives (0xE5 & 0xF0) | 0x0A = 0xEA, so the upper four
    // bits survive untouched.
    return static_cast<std::uint8_t>((control & ~CONTROL_PIN_BITS) | (bits & CONTROL_PIN_BITS));
}
