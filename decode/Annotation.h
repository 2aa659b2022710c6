// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// One thing a decoder said about a stretch of the pins' history.
struct Annotation {
    std::int64_t startNs = 0; // on the time base the changes came with
    std::int64_t endNs = 0;
    std::string decoder;         // the decoder as the user named it: "spi", "uart#2"
    std::string annotationClass; // "mosi-data"
    std::string row;             // the row the class is shown in: "mosi-data", "bits"
    std::string text;
    // A gap (a stretch no sample saw) cut this item short or lies within it: what it
    // says may be incomplete, so it is shown marked rather than as a plain item.
    bool cutByGap = false;
};

// "0.000020-0.000100 spi mosi-data: 38": the times in seconds since zeroNs, with as
// many decimals as the unit needs, then the decoder, the class and the text; an item
// cut by a gap ends in " [cut by a gap]".
std::string annotationLine(const Annotation& annotation, std::int64_t zeroNs, std::int64_t unitNs);

// "3 annotations not shown: read right after a gap, in the middle of a frame"
std::string droppedLine(std::uint64_t dropped);
