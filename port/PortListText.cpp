// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PortListText.h"

#include "text/TrimText.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Up to four hex digits, 0x optional.
bool parseHex(std::string_view text, unsigned long& value)
{
    // The prefix is stripped only when something follows it, so a bare "0x" stays as it is and
    // fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Four digits at most keeps the value within 0xFFFF, so stoul cannot overflow.
    if (text.empty() || text.size() > 4
        || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    value = std::stoul(std::string(text), nullptr, 16);
    return true;
}


} // namespace

Result<PortAddressText> parsePortAddressText(std::string_view text)
{
    text = trimText(text);
    // Without a '/', slash is npos and substr takes the whole text as the base.
    const std::size_t slash = text.find('/');
    const std::string_view baseText = trimText(text.substr(0, slash));
    const auto badBase = [&](const char* why) {
        return Result<PortAddressText>::failure("bad port address " + QuotedText(baseText) + why);
    };
    unsigned long base = 0;
    if (!parseHex(baseText, base))
        return badBase(" (hexadecimal, up to FFFD, e.g. 378 or D000)");
    if (base == 0)
        return badBase(" (zero is no port)");
    if (!portFits(base))
        return badBase(" (its three registers would pass FFFF)");
    // Chips decode their registers from an address aligned to 4 (0x3BC is the least
    // aligned there is): anything else is a typo, never a port.
    if (base % 4 != 0)
        return badBase(" (a port starts at a multiple of 4, e.g. 378, 3BC or D000)");
    // Checks run in order: syntax, zero, range, then alignment. "37A" parses and fits but fails
    // the last check, since 0x37A % 4 is 2.
    PortAddressText result;
    result.base = static_cast<PortAddress>(base);
    result.ecpBlock = defaultEcpBlock(result.base);
    if (slash != std::string_view::npos) {
        const std::string_view blockText = trimText(text.substr(slash + 1));
        const auto badBlock = [&](const char* why) {
            return Result<PortAddressText>::failure("bad ECP block " + QuotedText(blockText) + why);
        };
        unsigned long block = 0;
        // "/0" passes every check (zero skips the range test and 0 % 4 is 0) and sets ecpBlock to
        // 0, meaning no block.
        if (!parseHex(blockText, block))
            return badBlock(" (hexadecimal, e.g. D000/D008; 0 for none)");
        if (block != 0 && !portFits(block))
            return badBlock(" (its ECR would pass FFFF)");
        if (block % 4 != 0)
            return badBlock(" (a block starts at a multiple of 4, e.g. D008)");
        result.ecpBlock = static_cast<PortAddress>(block);
    }
    return result;
}

std::string overlapError(const std::vector<PortEntry>& entries, const PortEntry& added)
{
    char text[96];
    // Entries are compared in order and the first clash found is reported. An equal base is
    // reported as given twice before the wider overlap test.
    for (const PortEntry& earlier : entries) {
        if (earlier.base == added.base) {
            std::snprintf(text, sizeof text, "port %X is given twice", unsigned(added.base));
            return text;
        }
        // Two bases overlap when they are within 2 of each other, since each takes base to base +
        // 2. For example, 378 and 37A overlap.
        if (added.base + 2 >= earlier.base && earlier.base + 2 >= added.base) {
            std::snprintf(text, sizeof text, "ports %X and %X overlap (a port takes three addresses)",
                          unsigned(earlier.base), unsigned(added.base));
            return text;
        }
    }
    return {};
}

Result<std::vector<PortEntry>> parsePortList(std::string_view text)
{
    using Ports = Result<std::vector<PortEntry>>;
    std::vector<PortEntry> result;
    std::size_t start = 0;
    text = trimText(text);
    if (text.empty()) {
        return Ports::failure("no port given (use ADDRESS[/ECPBLOCK][,...], e.g. D000/D008)");
    }
    // The bound is <= so that a trailing comma yields one more empty item and fails: in "378,",
    // start reaches 4, which equals the size. After the last real item, start is size + 1 and the
    // loop ends.
    while (start <= text.size()) {
        // Without another comma, the item runs to the end of the text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = trimText(text.substr(start, comma - start));
        if (item.empty()) {
            return Ports::failure("empty entry in the port list");
        }
        const Result<PortAddressText> address = parsePortAddressText(item);
        if (!address)
            return Ports::failure(address.error());
        PortEntry entry;
        entry.base = address->base;
        entry.ecpBlock = address->ecpBlock;
        entry.origin = PortOrigin::CommandLine;
        // Each entry is checked only against those before it, and the first error ends parsing
        // with no partial list.
        if (const std::string overlap = overlapError(result, entry); !overlap.empty())
            return Ports::failure(overlap);
        result.push_back(entry);
        start = comma + 1;
    }
    return result;
}
