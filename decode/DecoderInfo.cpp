// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/DecoderInfo.h"

#include <algorithm>

bool DecoderInfo::readsPins() const
{
    // A decoder reads pins when any of its inputs is "logic". One whose inputs are only other
    // decoders' outputs does not.
    return std::find(inputs.begin(), inputs.end(), "logic") != inputs.end();
}

// Required channels are searched before optional ones, and the first id that matches is returned.
// The pointer refers into this DecoderInfo's vectors and holds only while they stay unchanged.
const DecoderChannel* DecoderInfo::channel(const std::string& channelId) const
{
    for (const auto* list : {&channels, &optionalChannels}) {
        for (const DecoderChannel& c : *list) {
            if (c.id == channelId)
                return &c;
        }
    }
    return nullptr;
}

const DecoderOption* DecoderInfo::option(const std::string& optionId) const
{
    for (const DecoderOption& o : options) {
        if (o.id == optionId)
            return &o;
    }
    return nullptr;
}

// The first row listing the class wins. A class no row takes falls back to its own id, such as
// classes[3] for class 3, and an index out of range gives an empty string.
std::string DecoderInfo::rowOf(int annotationClass) const
{
    for (const DecoderRow& row : rows) {
        if (std::find(row.classes.begin(), row.classes.end(), annotationClass) != row.classes.end())
            return row.id;
    }
    return annotationClass >= 0 && std::size_t(annotationClass) < classes.size() ? classes[std::size_t(annotationClass)]
                                                                                 : std::string();
}
