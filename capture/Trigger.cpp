// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Trigger.h"

#include "pins/PinMap.h"
#include "text/LowerText.h"
#include "text/PrintableText.h"
#include "text/ValueText.h"

#include <cctype>
#include <cstdlib>

namespace {

// The bits that carry a pin: the sampler sees only their changes.
struct RegisterName {
    // The name parseTrigger matches against the lowercased text, and the name describe and text
    // print back.
    const char* name;
    PortAddress offset;
    // The bits of this register that carry a pin. A value trigger takes them as its mask when none
    // is given, and may not go beyond them.
    std::uint8_t pinBits;
};
// The names here are distinct, so the lookups below find at most one entry.
constexpr RegisterName REGISTERS[] = {
    {"data", DATA_REGISTER, 0xFF},
    {"status", STATUS_REGISTER, STATUS_PIN_BITS},
    {"control", CONTROL_REGISTER, CONTROL_PIN_BITS},
};

// Any offset other than the data or status register reads the control byte.
std::uint8_t registerOf(const Trigger::Registers& r, PortAddress offset)
{
    return offset == DATA_REGISTER ? r.data : offset == STATUS_REGISTER ? r.status : r.control;
}

const char* registerNameOf(PortAddress offset)
{
    for (const RegisterName& r : REGISTERS) {
        if (r.offset == offset)
            return r.name;
    }
    // Reached only for an offset none of the three entries has.
    return "?";
}

} // namespace

// A value trigger looks at the current sample alone and ignores before. An edge trigger takes the
// pin's bit from the levels signalLevels builds out of each sample's three registers. Rise fires
// only when that bit was clear and is now set, and Fall only the other way round. A pin that stays
// high or stays low never fires.
bool Trigger::fires(const Registers& before, const Registers& now) const
{
    if (kind == Kind::Value)
        return (registerOf(now, offset) & mask) == value;
    const PinLevels was = signalLevels(before.data, before.status, before.control) & pinBit(pin);
    const PinLevels is = signalLevels(now.data, now.status, now.control) & pinBit(pin);
    return kind == Kind::Rise ? (!was && is) : (was && !is);
}

std::string Trigger::describe() const
{
    if (kind == Kind::Value)
        return std::string(registerNameOf(offset)) + " = " + byteHex(value) + " under " + byteHex(mask);
    return "pin " + std::to_string(pin) + (kind == Kind::Rise ? " rises" : " falls");
}

std::string Trigger::text() const
{
    if (kind == Kind::Value)
        return std::string(registerNameOf(offset)) + "=" + byteHex(value) + "/" + byteHex(mask);
    return std::to_string(pin) + (kind == Kind::Rise ? ":rise" : ":fall");
}

// The register form is tried first whenever an '=' is present, so text holding both '=' and ':' is
// read as REGISTER=VALUE. Matching uses the lowercased copy, while error messages quote the user's
// original text.
bool parseTrigger(const std::string& text, Trigger& trigger, std::string& error)
{
    const std::string lower = lowerText(text);
    const std::size_t equals = lower.find('=');
    const std::size_t colon = lower.find(':');
    if (equals != std::string::npos) {
        const std::string name = lower.substr(0, equals);
        const RegisterName* found = nullptr;
        for (const RegisterName& r : REGISTERS) {
            if (name == r.name)
                found = &r;
        }
        if (!found) {
            error = QuotedText(text.substr(0, equals)) + " is not a register (data, status or control, such as "
                    "data=0x2A/0xFF)";
            return false;
        }
        const std::string rest = lower.substr(equals + 1);
        const std::size_t slash = rest.find('/');
        Trigger t;
        t.kind = Trigger::Kind::Value;
        t.offset = found->offset;
        // No "/MASK" leaves the register's pin bits as the mask, such as 0xF8 for status.
        t.mask = found->pinBits;
        // With no slash, substr(0, npos) takes all of the value text.
        const std::optional<std::uint8_t> value = parseByteText(rest.substr(0, slash));
        if (!value) {
            error = byteRefusal(text.substr(equals + 1, slash), "a register value");
            return false;
        }
        t.value = *value;
        if (slash != std::string::npos) {
            const std::optional<std::uint8_t> mask = parseByteText(rest.substr(slash + 1));
            if (!mask) {
                // equals + 1 + slash + 1 is the first character after the slash in the whole text.
                error = byteRefusal(text.substr(equals + 1 + slash + 1), "a mask");
                return false;
            }
            t.mask = *mask;
        }
        // For example, status=0x80/0x07 is refused: 0x07 & ~0xF8 leaves 0x07, bits that carry no
        // pin.
        if ((t.mask & ~found->pinBits) != 0) {
            error = "mask " + byteHex(t.mask) + " covers bits that carry no pin (" + found->name + ": " + byteHex(found->pinBits)
                    + ")";
            return false;
        }
        // For example, data=0x2A/0x0F is refused: 0x2A & 0xF0 leaves 0x20, a bit the masked byte
        // can never hold.
        if ((t.value & ~t.mask) != 0) {
            error = "value " + byteHex(t.value) + " has bits outside the mask " + byteHex(t.mask) + "; it could never match";
            return false;
        }
        trigger = t;
        return true;
    }
    if (colon == std::string::npos) {
        error = QuotedText(text) + " is not PIN:rise, PIN:fall or REGISTER=VALUE[/MASK] (such as 11:rise or "
                "data=0x2A/0xFF)";
        return false;
    }
    const std::string pinText = lower.substr(0, colon);
    const std::string edge = lower.substr(colon + 1);
    // With at most two characters, checking the first and last covers every one, so signs, spaces
    // and three-digit text never reach atoi.
    const bool isNumber = !pinText.empty() && pinText.size() <= 2
                          && std::isdigit(static_cast<unsigned char>(pinText.front()))
                          && std::isdigit(static_cast<unsigned char>(pinText.back()));
    const int pin = isNumber ? std::atoi(pinText.c_str()) : 0;
    // "0" and "18" get here as numbers but fall outside 1 to LAST_SIGNAL_PIN. Anything that is not
    // a number left pin at 0.
    if (pin < 1 || pin > LAST_SIGNAL_PIN) {
        error = QuotedText(text.substr(0, colon)) + " is not a signal pin (1-17): write PIN:rise or PIN:fall, such as 11:rise";
        return false;
    }
    // The edge is compared lowercased, so "RISE" and "Fall" are accepted.
    if (edge != "rise" && edge != "fall") {
        error = QuotedText(text.substr(colon + 1)) + " is not an edge (rise or fall): write PIN:rise or PIN:fall, such as 11:rise";
        return false;
    }
    // Offset, value and mask keep their defaults here, so two edge triggers compare equal under
    // the defaulted operator== when their kind and pin match.
    trigger = Trigger{edge == "rise" ? Trigger::Kind::Rise : Trigger::Kind::Fall, pin};
    return true;
}
