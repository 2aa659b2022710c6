// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/ChannelGroups.h"

#include <algorithm>
#include <initializer_list>

namespace {

struct ChannelGroup {
    const char* decoder;
    // The channel ids of the group, any one of which satisfies the decoder.
    std::initializer_list<const char*> channels;
};

// As the installed decoders check it when they start.
const ChannelGroup GROUPS[] = {
    {"spi", {"miso", "mosi"}},
    {"uart", {"rx", "tx"}},
    {"ac97", {"out", "in"}},
    {"parallel", {"clk", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"}},
};

} // namespace

// The decoder id must match exactly. The group's names are copied into strings, and any decoder
// not listed gets an empty vector.
std::vector<std::string> requiredOneOf(const std::string& decoder)
{
    for (const ChannelGroup& group : GROUPS) {
        if (decoder == group.decoder)
            return {group.channels.begin(), group.channels.end()};
    }
    return {};
}

bool checkChannelGroups(const std::string& decoder, const std::vector<std::string>& givenChannels, std::string& error)
{
    const std::vector<std::string> group = requiredOneOf(decoder);
    // A decoder with no group never fails this check.
    if (group.empty())
        return true;
    const auto given = [&](const std::string& id) {
        return std::find(givenChannels.begin(), givenChannels.end(), id) != givenChannels.end();
    };
    if (std::any_of(group.begin(), group.end(), given))
        return true;
    std::string names;
    for (std::size_t i = 0; i < group.size(); ++i)
        names += (i == 0 ? "" : i + 1 == group.size() ? " or " : ", ") + group[i];
    error = decoder + " needs a pin for " + (group.size() > 2 ? "one at least of " : "") + names;
    return false;
}
