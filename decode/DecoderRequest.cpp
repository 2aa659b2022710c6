// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/DecoderRequest.h"

#include "decode/ChannelGroups.h"

#include "text/PrintableText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

namespace {

// The highest signal pin a channel may take, matching the "1-17" in the messages.
constexpr int LAST_SIGNAL = 17;

// Empty fields are kept: "a,,b" gives {"a", "", "b"}, and an empty text gives {""}. The result
// therefore always has at least one element.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

std::string quoted(const std::string& text)
{
    return QuotedText(text, 60);
}

std::string joined(const std::vector<std::string>& items, const char* joiner = ", ")
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : joiner) + item;
    return out;
}

// Only one or two ASCII digits are accepted, so "+3" and " 3" are refused, while "03" reads as 3.
// "0" and "18" fail the range check.
bool parsePin(const std::string& text, int& pin)
{
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    pin = std::atoi(text.c_str());
    return pin >= 1 && pin <= LAST_SIGNAL;
}

}

// The whole text must be consumed and the result must be finite. "1e3" passes, while "inf", "nan",
// " 1" and "+1" fail, because from_chars takes no leading sign or space. An empty text fails as
// well.
bool parseRealOption(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    return read.ec == std::errc() && read.ptr == end && std::isfinite(value);
}

namespace {

// normal receives the form that is stored and compared with the allowed values. An Integer is
// rewritten in decimal: strtoll with base 0 reads "0x10" as 16 and "010" as 8. It also takes
// leading spaces and a sign, and refuses trailing text or overflow, which sets errno to ERANGE. A
// Real is checked but kept as typed, and a Text is kept as it is.
bool valueFits(const DecoderOption& option, const std::string& value, std::string& normal)
{
    normal = value;
    // An empty value is refused for every kind, Text included.
    if (value.empty())
        return false;
    char* end = nullptr;
    // errno is cleared so that a leftover value is not taken for a strtoll overflow.
    errno = 0;
    switch (option.kind) {
    case DecoderOption::Kind::Integer: {
        const long long number = std::strtoll(value.c_str(), &end, 0);
        if (errno != 0 || *end != '\0')
            return false;
        normal = std::to_string(number);
        break;
    }
    case DecoderOption::Kind::Real: {
        double number = 0;
        if (!parseRealOption(value, number))
            return false;
        break;
    }
    case DecoderOption::Kind::Text:
        break;
    }
    // The list of allowed values is matched against the normalized form, so "0x10" fits an allowed
    // "16".
    return option.values.empty() || std::find(option.values.begin(), option.values.end(), normal) != option.values.end();
}

const char* kindName(DecoderOption::Kind kind)
{
    switch (kind) {
    case DecoderOption::Kind::Integer:
        return "a whole number";
    case DecoderOption::Kind::Real:
        return "a number";
    case DecoderOption::Kind::Text:
        break;
    }
    return "a text";
}

// Required channels come first, then optional ones, for the "no channel or option" message.
std::vector<std::string> channelIds(const DecoderInfo& info)
{
    std::vector<std::string> ids;
    for (const auto* list : {&info.channels, &info.optionalChannels})
        for (const DecoderChannel& c : *list)
            ids.push_back(c.id);
    return ids;
}

std::vector<std::string> optionIds(const DecoderInfo& info)
{
    std::vector<std::string> ids;
    for (const DecoderOption& o : info.options)
        ids.push_back(o.id);
    return ids;
}

// When the decoder takes neither channels nor options, a sentence saying so replaces the empty
// list.
std::string what(const DecoderInfo& info)
{
    std::string out;
    const std::vector<std::string> channels = channelIds(info);
    const std::vector<std::string> options = optionIds(info);
    if (!channels.empty())
        out += "channels " + joined(channels);
    if (!options.empty())
        out += std::string(out.empty() ? "" : "; ") + "options " + joined(options);
    return out.empty() ? "it takes no channel and no option" : out;
}

} // namespace

// This checks only the syntax and consults no decoder. On failure, request holds the text and any
// parts read before the error. On success there is at least one part, because split never returns
// an empty vector.
bool parseDecoderRequest(const std::string& text, DecoderRequest& request, std::string& error)
{
    request = DecoderRequest{};
    request.text = text;
    if (text.empty()) {
        error = "--decode needs a decoder, such as spi:clk=2:mosi=3:cs=4 (--decode=list lists them)";
        return false;
    }
    for (const std::string& partText : split(text, ',')) {
        const std::vector<std::string> fields = split(partText, ':');
        DecoderRequest::Part part;
        part.decoder = fields.front();
        // Only ASCII letters, digits, '_' and '-' are allowed. An empty name, as from a leading or
        // doubled comma, is refused.
        const bool nameOk = !part.decoder.empty() && std::all_of(part.decoder.begin(), part.decoder.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
        if (!nameOk) {
            error = "--decode: " + quoted(part.decoder) + " is not a decoder's name (--decode=list lists them)";
            return false;
        }
        std::set<std::string> seen;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            const std::size_t equals = fields[i].find('=');
            // "=3" with no key is refused here. An empty value such as "clk=" passes, and
            // planDecoder refuses it later.
            if (equals == std::string::npos || equals == 0) {
                error = "--decode: " + quoted(fields[i]) + " is not CHANNEL=PIN or OPTION=VALUE (in " + quoted(partText) + ")";
                return false;
            }
            std::string key = fields[i].substr(0, equals);
            // Keys are compared case-sensitively and only within one part, so two parts may each
            // set the same key.
            if (!seen.insert(key).second) {
                error = "--decode: " + part.decoder + ": " + quoted(key) + " is given twice";
                return false;
            }
            part.settings.emplace_back(std::move(key), fields[i].substr(equals + 1));
        }
        request.stack.push_back(std::move(part));
    }
    return true;
}

// Each part is described by the backend and then checked in order: its place in the stack, each
// setting as a channel or an option, the required channels, and the first part's channel group.
// The pins of all parts are gathered as a sorted, distinct list. The request must hold at least
// one part, as a successful parseDecoderRequest ensures, because the label is taken from the last
// one.
bool planDecoder(DecoderBackend& backend, const DecoderRequest& request, DecoderPlan& plan, std::string& error)
{
    plan = DecoderPlan{};
    std::set<int> pins;
    for (std::size_t index = 0; index < request.stack.size(); ++index) {
        const DecoderRequest::Part& part = request.stack[index];
        DecoderInfo info;
        std::string why;
        if (!backend.describe(part.decoder, info, why)) {
            // The list of known ids tells an unknown decoder apart from one that exists but failed
            // to load.
            const std::vector<std::string> known = backend.decoderIds();
            error = "--decode: " + (std::find(known.begin(), known.end(), part.decoder) == known.end()
                                        ? "there is no decoder " + quoted(part.decoder) + " (--decode=list lists them)"
                                        : part.decoder + ": " + why);
            return false;
        }
        const std::string prefix = "--decode: " + part.decoder + ": ";
        // Only the first decoder may read pins, and each later one must read the output of the
        // decoder before it.
        if (index == 0 && !info.readsPins()) {
            error = prefix + "it reads what another decoder puts out (" + joined(info.inputs)
                    + "), not pins: put it after one, such as --decode=spi:clk=2:mosi=3,"
                    + part.decoder;
            return false;
        }
        if (index > 0 && info.readsPins()) {
            error = prefix + "it reads pins, so it cannot follow " + request.stack[index - 1].decoder
                    + " after a comma; give it a --decode of its own";
            return false;
        }
        DecoderSetup setup;
        setup.decoder = info.id;
        for (const auto& [key, value] : part.settings) {
            // A key that is both a channel and an option is taken as a channel.
            if (info.channel(key)) {
                int pin = 0;
                if (index > 0) {
                    error = prefix + "channel " + key + " cannot be given: it reads " + request.stack[index - 1].decoder;
                    return false;
                }
                if (!parsePin(value, pin)) {
                    error = prefix + key + "=" + quoted(value) + ": a channel takes a signal pin, 1-17";
                    return false;
                }
                // The pin number is stored per channel. Two channels may share a pin, and the set
                // keeps it once.
                setup.channels[key] = pin;
                pins.insert(pin);
            } else if (const DecoderOption* option = info.option(key)) {
                std::string normal;
                if (!valueFits(*option, value, normal)) {
                    error = prefix + "option " + key + " takes "
                            + (option->values.empty() ? std::string(kindName(option->kind)) : "one of " + joined(option->values))
                            + ", not " + quoted(value);
                    return false;
                }
                setup.options[key] = normal;
            } else {
                error = prefix + "no channel or option " + quoted(key) + " (" + what(info) + ")";
                return false;
            }
        }
        // Required channels are checked only after every setting is read, so the order of the
        // fields does not matter.
        for (const DecoderChannel& channel : info.channels) {
            if (!setup.channels.count(channel.id)) {
                error = prefix + "channel " + channel.id + " (" + channel.description + ") needs a pin: " + channel.id + "=PIN";
                return false;
            }
        }
        // The check applies only to the first part, since later parts take no channels. It catches
        // a request such as spi:clk=2 that names neither miso nor mosi.
        if (const std::vector<std::string> group = requiredOneOf(info.id);
            index == 0 && !group.empty()
            && std::none_of(group.begin(), group.end(), [&](const std::string& id) { return setup.channels.count(id) > 0; })) {
            std::vector<std::string> forms;
            for (const std::string& id : group)
                forms.push_back(id + "=PIN");
            error = prefix + "it needs a pin for " + joined(group, " or ") + ": " + joined(forms, " or ");
            return false;
        }
        plan.infos.push_back(std::move(info));
        plan.setups.push_back(std::move(setup));
    }
    // The plan is labelled by its last decoder, so spi:clk=2:mosi=3 gives "spi". labelPlans may
    // number the label later.
    plan.label = plan.infos.back().id;
    plan.pins.assign(pins.begin(), pins.end());
    return true;
}

// Labels are numbered in the order the plans come. Two plans ending in uart become "uart" and
// "uart#2", and the first keeps the bare id.
void labelPlans(std::vector<DecoderPlan>& plans)
{
    std::map<std::string, int> count;
    for (DecoderPlan& plan : plans) {
        const int n = ++count[plan.infos.back().id];
        plan.label = plan.infos.back().id + (n > 1 ? "#" + std::to_string(n) : std::string());
    }
}

// One header line, a note for a decoder that does not read pins, then one line per channel and
// option. An option's placeholder is TEXT for text and NUMBER for both integer and real kinds,
// unless it lists its values joined with "|".
std::string describeDecoder(const DecoderInfo& info)
{
    std::string out = info.id + " - " + info.longName;
    if (!info.description.empty())
        out += ": " + info.description;
    out += "\n";
    if (!info.readsPins())
        out += "  reads what another decoder puts out (" + joined(info.inputs) + "): DECODER:...," + info.id + "\n";
    for (const DecoderChannel& c : info.channels)
        out += "  channel " + c.id + "=PIN  " + c.description + "\n";
    for (const DecoderChannel& c : info.optionalChannels)
        out += "  channel " + c.id + "=PIN  " + c.description + " (optional)\n";
    for (const DecoderOption& o : info.options) {
        out += "  option " + o.id + "=" + (o.values.empty() ? std::string(o.kind == DecoderOption::Kind::Text ? "TEXT" : "NUMBER")
                                                              : joined(o.values, "|"));
        out += "  " + o.description + " (default " + o.defaultValue + ")\n";
    }
    return out;
}

// The descriptions are simply concatenated, each already ending in a newline.
std::string describeDecoders(const std::vector<DecoderInfo>& infos)
{
    std::string out;
    for (const DecoderInfo& info : infos)
        out += describeDecoder(info);
    return out;
}
