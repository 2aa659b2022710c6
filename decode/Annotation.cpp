// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/Annotation.h"

#include "text/ValueText.h"

#include <algorithm>
#include <cstdio>

std::string annotationLine(const Annotation& annotation, std::int64_t zeroNs, std::int64_t unitNs)
{
    // Decimals start at 9 for nanoseconds and lose one for each factor of ten in the unit, down to
    // 6 at least. For unitNs 1000 the loop runs three times and gives 6. For 50 it runs once and
    // gives 8.
    int decimals = 9;
    for (std::int64_t unit = unitNs; unit >= 10 && decimals > 6; unit /= 10)
        --decimals;
    std::string line;
    appendSeconds(line, annotation.startNs - zeroNs, decimals);
    line += '-';
    appendSeconds(line, annotation.endNs - zeroNs, decimals);
    line += ' ';
    line += annotation.decoder;
    line += ' ';
    line += annotation.annotationClass;
    line += ": ";
    // Control characters and DEL become '?' so an item stays on one line.
    for (char c : annotation.text)
        line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (annotation.cutByGap)
        line += " [cut by a gap]";
    return line;
}

std::string droppedLine(std::uint64_t dropped)
{
    // "1 annotation" when dropped is 1, otherwise the plural.
    return std::to_string(dropped) + (dropped == 1 ? " annotation" : " annotations")
           + " not shown: read right after a gap, in the middle of a frame";
}
