// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/Request.h"

#include "text/LowerText.h"
#include "text/PrintableText.h"
#include "text/ValueText.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using Kind = Request::Kind;

// A pulse's width and a watch's interval, in the grammar of every time the program
// takes: a bare number is milliseconds, as for pulse --width and watch --interval.
constexpr TimeRule WIDTH_RULE{NS_PER_MS, false, ONE_HOUR_NS, "8ms, 500us or 0.008s", "a width"};
constexpr TimeRule INTERVAL_RULE{NS_PER_MS, true, MAX_WATCH_INTERVAL_NS, "1ms or 100us", "an interval"};

// One entry per request word; maxWords bounds the words after the verb, so extra words are refused
// before any value is parsed.
struct Verb {
    std::string_view name;
    Kind kind;
    std::size_t maxWords; // after the verb
    std::string_view usage;
};
// parseRequest lowers the typed verb before comparing, so these names must be lower case and
// distinct.
constexpr Verb VERBS[] = {
    {"hello", Kind::Hello, 1, "hello [VERSION]"},
    {"ping", Kind::Ping, 0, "ping"},
    {"get", Kind::Get, 0, "get"},
    {"set", Kind::Set, 64, "set PIN=LEVEL... | data=BYTE | control=BITS"},
    {"pulse", Kind::Pulse, 2, "pulse CODE [WIDTH]"},
    {"watch", Kind::Watch, 1, "watch [INTERVAL]"},
    {"unwatch", Kind::Unwatch, 0, "unwatch"},
    {"help", Kind::Help, 0, "help"},
};

// Splits on spaces and tabs only, and runs of them give no empty words: "  pulse\t 0x2A " gives
// "pulse" and "0x2A". The views point into line, which must outlive them.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > at)
            out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

Result<Request> failure(std::string message)
{
    return Result<Request>::failure(std::move(message));
}

// Returns "" when the words are good, filling the request's fields, or else the one-line refusal;
// an argument not given keeps Request's default (width 8 ms, interval 1 ms).
std::string parseWords(const Verb& verb, const std::vector<std::string_view>& args, Request& request)
{
    const std::string name(verb.name);
    switch (verb.kind) {
    case Kind::Hello:
        if (!args.empty()) {
            const std::string_view text = args[0];
            // At most four digits keeps std::stoi within an int: "9999" is taken, "00001" is
            // refused.
            if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                }))
                return "hello: " + QuotedText(text) + " is not a protocol version (such as 1)";
            request.version = std::stoi(std::string(text));
        }
        return {};
    case Kind::Set:
        if (args.empty())
            return "set: no pin given (such as: set 2=1 14=0, or set data=0x2A)";
        for (std::string_view word : args) {
            if (std::string error = addSettingWord(word, request.pins); !error.empty())
                return error;
        }
        // Every word is added first; the whole pin request is then checked as one.
        return checkPinRequest(request.pins);
    case Kind::Pulse: {
        if (args.empty())
            return "pulse: no code given (such as: pulse 0x2A, or pulse 42 8ms)";
        const std::optional<std::uint8_t> code = parseByteText(args[0]);
        if (!code)
            return "pulse: " + byteRefusal(args[0], "a code");
        request.code = *code;
        if (args.size() > 1) {
            const std::optional<std::int64_t> width = parseTimeText(args[1], WIDTH_RULE);
            if (!width)
                return "pulse: " + timeRefusal(args[1], WIDTH_RULE);
            request.widthNs = *width;
        }
        return {};
    }
    case Kind::Watch:
        if (!args.empty()) {
            const std::optional<std::int64_t> interval = parseTimeText(args[0], INTERVAL_RULE);
            if (!interval)
                return "watch: " + timeRefusal(args[0], INTERVAL_RULE);
            request.intervalNs = *interval;
        }
        return {};
    // These take no words: with maxWords 0, parseRequest has already refused any.
    case Kind::Ping:
    case Kind::Get:
    case Kind::Unwatch:
    case Kind::Help:
        break;
    }
    return {};
}

} // namespace

const char* requestNames()
{
    return "hello, ping, get, set, pulse, watch, unwatch, help";
}

bool isBlankRequest(std::string_view line)
{
    // Only spaces and tabs count as blank: "  # note" asks nothing, while "get # note" is a
    // request and is refused for too many words after get.
    const auto first = std::find_if(line.begin(), line.end(), [](char c) { return c != ' ' && c != '\t'; });
    return first == line.end() || *first == '#';
}

Result<Request> parseRequest(std::string_view line)
{
    const std::vector<std::string_view> all = words(line);
    if (all.empty())
        return failure("empty request; the requests are " + std::string(requestNames()));
    // The verb matches in any case, "PULSE" as "pulse"; a refusal still quotes it as typed.
    const std::string verbName = lowerText(all.front());
    const auto verb = std::find_if(std::begin(VERBS), std::end(VERBS),
                                   [&verbName](const Verb& v) { return v.name == verbName; });
    if (verb == std::end(VERBS))
        return failure(QuotedText(all.front()) + " is not a request; the requests are " + requestNames());
    const std::vector<std::string_view> args(all.begin() + 1, all.end());
    // For "pulse 1 2ms x", args has 3 words against a maximum of 2, so the refusal quotes args[2],
    // "x", the first word past the limit.
    if (args.size() > verb->maxWords)
        return failure(std::string(verb->name) + ": too many words from " + QuotedText(args[verb->maxWords])
                       + " (" + std::string(verb->usage) + ")");
    Request request;
    request.kind = verb->kind;
    if (std::string error = parseWords(*verb, args, request); !error.empty())
        return failure(std::move(error));
    return request;
}
