// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/GapRules.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();
// A steady stretch longer than this many samples is shortened for a decoder that
// measures no time; at 1 us a minute's stretch costs as much as 65 ms of one.
constexpr std::uint64_t TIMELESS_STEADY = 1u << 16;
// Gaps remembered for marking the items of a decoder kept across them.
constexpr std::size_t KEPT_GAPS = 4096;

enum class Kind { Other, Timeless, Uart };

// Decoders whose annotations count no time: only the order of edges matters, so
// a long steady stretch tells them nothing a short one does not.
struct KindRow {
    const char* id;
    Kind kind;
};
constexpr KindRow KINDS[] = {
    {"spi", Kind::Timeless},
    {"parallel", Kind::Timeless},
    {"i2c", Kind::Timeless},
    {"uart", Kind::Uart},
};

std::string optionOf(const DecoderPlan& plan, const std::string& id)
{
    const auto& given = plan.setups.front().options;
    if (const auto at = given.find(id); at != given.end())
        return at->second;
    const DecoderOption* option = plan.infos.front().option(id);
    return option ? option->defaultValue : std::string();
}

int pinOf(const DecoderPlan& plan, const std::string& channel)
{
    const auto& channels = plan.setups.front().channels;
    const auto at = channels.find(channel);
    return at == channels.end() ? 0 : at->second;
}

} // namespace

GapRules::GapRules(const DecoderPlan& plan, std::int64_t unitNs)
    : m_unitNs(std::max<std::int64_t>(unitNs, 1))
{
    if (plan.setups.empty() || plan.infos.empty())
        return;
    const std::string& id = plan.setups.front().decoder;
    Kind kind = Kind::Other;
    for (const KindRow& row : KINDS) {
        if (id == row.id)
            kind = row.kind;
    }
    if (kind == Kind::Timeless)
        m_steadyLimit = TIMELESS_STEADY;

    if (id == "parallel") {
        if (pinOf(plan, "clk") == 0) {
            m_keepAcross = true;
        } else if (std::atoll(optionOf(plan, "wordsize").c_str()) > 0) {
            m_markAfterRestart = true; // a word's first item is not known again
            m_markClass = "words";
        }
    } else if (id == "spi") {
        if (const int cs = pinOf(plan, "cs")) {
            Line line;
            line.bit = pinBit(cs);
            line.idleHigh = optionOf(plan, "cs_polarity") != "active-high";
            line.drop = true; // a transfer read from its middle is wrong throughout
            m_lines.push_back(line);
        } else {
            m_markAfterRestart = true; // nothing tells where a word starts
        }
    } else if (id == "uart") {
        const double baud = std::atof(optionOf(plan, "baudrate").c_str());
        const double bits = std::atof(optionOf(plan, "data_bits").c_str()) + (optionOf(plan, "parity") == "none" ? 0 : 1)
                            + std::atof(optionOf(plan, "stop_bits").c_str());
        // A frame's rest is over once the line has been idle for all but its start bit.
        const std::int64_t needNs = baud > 0 ? std::int64_t(bits * 1e9 / baud) + 1 : 0;
        for (const char* name : {"rx", "tx"}) {
            if (const int pin = pinOf(plan, name)) {
                Line line;
                line.classPrefix = std::string(name) + "-";
                line.bit = pinBit(pin);
                line.idleHigh = optionOf(plan, std::string("invert_") + name) != "yes";
                line.needNs = needNs;
                m_lines.push_back(line);
            }
        }
        // A break (the line low for a frame) is noticed however long it lasts, as long
        // as it is seen two frames long.
        if (baud > 0)
            m_steadyLimit = std::max<std::uint64_t>(TIMELESS_STEADY, std::uint64_t(2 * needNs / m_unitNs));
    }
}

void GapRules::restarted(std::int64_t ns, PinLevels levels)
{
    m_restarted = true;
    for (Line& line : m_lines) {
        line.idle = bool(levels & line.bit) == line.idleHigh;
        line.idleSince = ns;
        line.syncedAt = NEVER;
    }
}

void GapRules::keptAcross(std::int64_t fromNs, std::int64_t toNs)
{
    m_keptGaps.emplace_back(fromNs, toNs);
    if (m_keptGaps.size() > KEPT_GAPS)
        m_keptGaps.pop_front();
}

void GapRules::reached(std::int64_t ns)
{
    for (Line& line : m_lines) {
        // A change at the restart itself is the first level read after the gap.
        if (line.syncedAt == NEVER && line.idle && ns > line.idleSince && ns - line.idleSince >= line.needNs)
            line.syncedAt = line.idleSince + line.needNs;
    }
}

void GapRules::changed(std::int64_t ns, PinLevels levels)
{
    reached(ns);
    for (Line& line : m_lines) {
        const bool idle = bool(levels & line.bit) == line.idleHigh;
        if (idle && !line.idle)
            line.idleSince = ns;
        line.idle = idle;
    }
    reached(ns);
}

GapRules::Verdict GapRules::judge(const Annotation& annotation, std::size_t decoderIndex) const
{
    if (m_keepAcross) {
        for (auto it = m_keptGaps.rbegin(); it != m_keptGaps.rend(); ++it) {
            if (it->first < annotation.endNs && it->second > annotation.startNs)
                return Verdict::Mark;
            if (it->second <= annotation.startNs)
                break;
        }
        return Verdict::Keep;
    }
    if (!m_restarted)
        return Verdict::Keep;
    // The line it speaks for; a decoder stacked on it, or a class of no line: the latest.
    std::int64_t synced = std::numeric_limits<std::int64_t>::min();
    bool found = false;
    for (const Line& line : m_lines) {
        if (decoderIndex == 0 && !line.classPrefix.empty() && annotation.annotationClass.rfind(line.classPrefix, 0) == 0) {
            synced = line.syncedAt;
            found = true;
            break;
        }
    }
    if (!found) {
        for (const Line& line : m_lines)
            synced = std::max(synced, line.syncedAt);
    }
    // Its start may lie up to a unit before the edge that began it.
    if (synced != std::numeric_limits<std::int64_t>::min() && (synced == NEVER || annotation.startNs + m_unitNs <= synced))
        return m_lines.front().drop ? Verdict::Drop : Verdict::Mark;
    if (m_markAfterRestart && (m_markClass.empty() || annotation.annotationClass == m_markClass))
        return Verdict::Mark;
    return Verdict::Keep;
}
