// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/Annotation.h"
#include "decode/DecoderBackend.h"
#include "decode/DecoderRequest.h"
#include "decode/GapRules.h"
#include "port/PinLevels.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Feeds one decoder stack with what the pins did, given as changes: the decoder
// library wants a stream of samples at a fixed rate, so the time between changes is
// filled with the levels held, one sample per time unit (1 us: the unit of watch's
// VCDs, whose times the samples then match). A pin that changes twice within one
// unit has its second change moved to the next unit, as the VCD does, so that a
// short pulse is never lost. A gap (no sample taken) is never passed on as a steady
// level: the stack is ended before it and started afresh after it, so that no
// annotation spans a gap (but for decoders kept across gaps, see GapRules, whose items
// a gap lies within are marked). What a decoder says right after a restart in the
// middle of a frame is dropped and counted, or marked, as GapRules says.
// A steady stretch longer than a decoder can notice is passed on shortened (its
// samples then stand for more time): the cost follows the changes, not the span.
// Annotations carry times on the changes' own time base.
class PinStreamDecoder {
public:
    PinStreamDecoder(DecoderBackend& backend, DecoderPlan plan, std::int64_t unitNs);
    ~PinStreamDecoder();

    // ns is time zero, sample 0; levels are those at the start.
    bool begin(std::int64_t ns, PinLevels levels);
    bool change(std::int64_t ns, PinLevels levels);
    bool gap(std::int64_t fromNs, std::int64_t toNs);
    // Nothing changed up to ns: the samples up to it go to the decoders now.
    bool advance(std::int64_t ns);
    bool end(std::int64_t ns);

    // What the decoders said since the last call.
    std::vector<Annotation> takeAnnotations();
    bool failed() const { return !m_error.empty(); }
    // "spi: the decoder failed: ..."
    const std::string& error() const { return m_error; }
    // The library's full report of the failure, for --verbose.
    const std::string& details() const { return m_details; }
    const DecoderPlan& plan() const { return m_plan; }
    std::int64_t unitNs() const { return m_unitNs; }
    // The time up to which the decoders have been fed (or need not be).
    std::int64_t fedUpToNs() const { return m_fedUpToNs; }
    // Annotations not passed on: read after a restart in the middle of a frame.
    std::uint64_t dropped() const { return m_dropped; }
    // Samples handed to the library so far.
    std::uint64_t samplesSent() const { return m_samplesSent; }

private:
    std::uint64_t sampleOf(std::int64_t ns) const;
    std::int64_t nsOf(std::uint64_t sample) const;
    // Up to until, but no further than a steady stretch is passed on.
    std::uint64_t steadyEnd(std::uint64_t until) const;
    void pack(PinLevels levels);
    bool fill(std::uint64_t until);
    bool sendBuffer();
    void received(const RawAnnotation& raw);

    DecoderBackend& m_backend;
    DecoderPlan m_plan;
    std::int64_t m_unitNs;
    std::vector<DecoderSetup> m_setups; // channels as bits of a sample
    unsigned m_unitSize = 1;
    std::uint8_t m_packed[4] = {};

    std::unique_ptr<DecoderRun> m_run;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_zeroNs = 0;
    bool m_begun = false;
    PinLevels m_levels = 0;
    std::uint64_t m_next = 0;        // the first sample not yet in the buffer
    std::uint64_t m_bufferStart = 0; // the sample at the buffer's start
    std::uint64_t m_runOrigin = 0;   // the sample the current run counts from
    std::uint64_t m_lastChange = 0;  // the sample of the last change
    PinLevels m_changedThere = 0;    // the pins that changed at it
    // Where a shortened stretch ended: from sample first on, time goes on from ns.
    std::vector<std::pair<std::uint64_t, std::int64_t>> m_breaks;
    GapRules m_rules;
    std::int64_t m_fedUpToNs = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_samplesSent = 0;
    std::vector<Annotation> m_annotations;
    std::string m_error;
    std::string m_details;
};
