// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ByteSettings.h"

#include "app/OptionValues.h"
#include "app/PinCommands.h"
#include "pins/PinMap.h"
#include "port/Bidirectional.h"
#include "port/PrintableText.h"
#include "port/ValueText.h"

#include <cstdio>

namespace {

// Only bits 0-3 of the control register carry pins.
constexpr std::uint8_t CONTROL_PIN_BITS = 0x0F;

struct RegisterWord {
    const char* name;
    // A pointer to member lets one table row read and write either optional field of ByteSettings.
    std::optional<std::uint8_t> ByteSettings::*value;
    std::uint8_t allowed; // the bits the word may set
};
constexpr RegisterWord REGISTER_WORDS[] = {
    {"data", &ByteSettings::data, 0xFF},
    {"control", &ByteSettings::control, CONTROL_PIN_BITS},
};

const RegisterWord* wordOf(const QString& text)
{
    // The name is the text before the first '=', trimmed and lower-cased, so " Data =0x2A"
    // matches; a '=' is still required, so "data" alone is no byte setting.
    const QString name = text.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    for (const RegisterWord& word : REGISTER_WORDS) {
        if (name == QLatin1String(word.name) && text.contains(QLatin1Char('=')))
            return &word;
    }
    return nullptr;
}

} // namespace

bool isByteSetting(const QString& text)
{
    return wordOf(text) != nullptr;
}

QString parseByteSetting(const QString& text, ByteSettings& bytes)
{
    const RegisterWord* word = wordOf(text);
    if (!word)
        return QStringLiteral("set: %1 is not data=BYTE or control=BITS").arg(QString::fromStdString(QuotedText(text.toStdString())));
    std::uint8_t value = 0;
    if (const QString error = readByteOption(QStringLiteral("set %1=").arg(QLatin1String(word->name)),
                                             text.section(QLatin1Char('='), 1), value);
        !error.isEmpty())
        return error;
    // Bits outside the allowed mask are refused: control=0x1C gives 0x1C & ~0x0F = 0x10, an error.
    // data allows 0xFF, so every byte passes.
    if ((value & ~word->allowed) != 0)
        return QStringLiteral("set: %1: only control bits 0-3 carry pins (0x00-0x0F); the direction and interrupt "
                              "bits are kept as they are")
            .arg(QString::fromStdString(QuotedText(text.toStdString())));
    // A field already set means the word came twice; the first value stays, since this test comes
    // before the assignment.
    if (bytes.*(word->value))
        return QStringLiteral("set: %1= is given twice").arg(QLatin1String(word->name));
    bytes.*(word->value) = value;
    return {};
}

QString checkByteSettings(const ByteSettings& bytes, const std::vector<PinSetting>& pins)
{
    for (const PinSetting& setting : pins) {
        const PinKind kind = pinAt(setting.pin).kind;
        // A single pin may not be set together with the whole register it sits in; the first clash
        // found is the one reported.
        if (kind == PinKind::Data && bytes.data)
            return QStringLiteral("set: pin %1 is a data line, and data= sets them all").arg(setting.pin);
        if (kind == PinKind::Control && bytes.control)
            return QStringLiteral("set: pin %1 is a control line, and control= sets them all").arg(setting.pin);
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
    // Example: control 0xE5 with bits 0x0A keeps 0xE0 from the old value and takes 0x0A, giving
    // 0xEA; bits above 0x0F in bits are dropped.
    return static_cast<std::uint8_t>((control & ~CONTROL_PIN_BITS) | (bits & CONTROL_PIN_BITS));
}
