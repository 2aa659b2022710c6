// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/Annotation.h"
#include "decode/DecoderRequest.h"
#include "port/PinLevels.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// What a gap does to one decoder stack, and how long a steady stretch it can notice,
// as a table by decoder (see the README's decoder section):
// - levels without a clock (parallel with no clk) are kept across a gap: the decoder
//   goes on, and an item a gap lies within is marked;
// - a decoder started afresh after a gap in the middle of a frame would read a frame's
//   tail as a whole one: what it says before its line is idle again is dropped and
//   counted (spi: until chip select is released, the transfer is wrong throughout) or
//   marked (uart: until the line was idle for a frame's rest, a byte may be right);
// - where no such moment exists (spi without chip select, parallel words), what it says
//   after a gap is marked;
// - a steady stretch longer than the decoder can notice is passed on shortened.
class GapRules {
public:
    enum class Verdict { Keep, Mark, Drop };

    GapRules(const DecoderPlan& plan, std::int64_t unitNs);

    bool keepsAcrossGaps() const { return m_keepAcross; }
    // The longest steady stretch passed on in full, in samples; 0: every one is.
    std::uint64_t steadyLimit() const { return m_steadyLimit; }

    // The decoders start afresh at ns after a gap, with these levels.
    void restarted(std::int64_t ns, PinLevels levels);
    // Kept across: the gap the decoders go on over.
    void keptAcross(std::int64_t fromNs, std::int64_t toNs);
    // The levels held up to ns, then these from ns on.
    void changed(std::int64_t ns, PinLevels levels);
    void reached(std::int64_t ns);

    // decoderIndex: in the stack, 0 reads the pins.
    Verdict judge(const Annotation& annotation, std::size_t decoderIndex) const;

private:
    // A line that is quiet again once it has held its idle level for needNs.
    struct Line {
        std::string classPrefix; // the classes it speaks for ("rx-"); empty: all
        PinLevels bit = 0;
        bool idleHigh = true;
        std::int64_t needNs = 0;
        bool drop = false; // else marked
        bool idle = false;
        std::int64_t idleSince = 0;
        std::int64_t syncedAt = 0; // what starts before it is dropped
    };

    std::int64_t m_unitNs;
    bool m_keepAcross = false;
    std::uint64_t m_steadyLimit = 0;
    std::vector<Line> m_lines;
    bool m_markAfterRestart = false;
    std::string m_markClass; // empty: every class
    bool m_restarted = false;
    std::deque<std::pair<std::int64_t, std::int64_t>> m_keptGaps;
};
