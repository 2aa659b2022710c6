// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/Annotation.h"

#include <algorithm>
#include <cstdio>

namespace {

void appendSeconds(std::string& out, std::int64_t ns, int decimals)
{
    decimals = std::clamp(decimals, 0, 9); // a nanosecond is the finest there is
    const char* sign = ns < 0 ? "-" : "";
    if (ns < 0)
        ns = -ns;
    std::int64_t scale = 1;
    for (int i = decimals; i < 9; ++i)
        scale *= 10;
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", sign, static_cast<long long>(ns / 1'000'000'000), decimals,
                  static_cast<long long>(ns % 1'000'000'000 / scale));
    out += text;
}

} // namespace

std::string annotationLine(const Annotation& annotation, std::int64_t zeroNs, std::int64_t unitNs)
{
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
    for (char c : annotation.text)
        line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (annotation.cutByGap)
        line += " [cut by a gap]";
    return line;
}

std::string droppedLine(std::uint64_t dropped)
{
    return std::to_string(dropped) + (dropped == 1 ? " annotation" : " annotations")
           + " not shown: read right after a gap, in the middle of a frame";
}

std::string secondsText(std::int64_t ns)
{
    std::string text;
    appendSeconds(text, ns, 6);
    return text + " s";
}
