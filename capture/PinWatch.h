// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "recording/PinRecorder.h"
#include "capture/Sampler.h"
#include "port/PortSession.h"

#include <array>
#include <cstdint>
#include <string>

// What watch makes of the sampler's changes: one line per changed pin
// ("0.153271 pin 11 0->1 Busy", seconds since the capture started) into output(),
// the levels to a recorder if there is one, and the edges of each pin for the summary.
// A subclass may write other lines (ByteWatch: one per register).
class PinWatch : private CaptureSink {
public:
    PinWatch(PortSession& session, PortAddress base, const PinNames& names, PinRecorder* recorder = nullptr,
             SamplerSettings settings = {});
    virtual ~PinWatch() = default;

    // The first sample: the levels every later line is a change from.
    bool begin(std::int64_t ns) { return m_sampler.begin(ns); }
    // One sample: status, control, data, one read each. False once the recorder failed.
    bool sample(std::int64_t ns) { return m_sampler.sample(ns); }
    // The same in two steps, so that a caller sampling flat out reads its clock only
    // when something changed: Poll reads and tells whether a pin changed; Note writes
    // that change down with its time.
    bool poll() { return m_sampler.poll(1); }
    bool note(std::int64_t ns) { return m_sampler.advance(ns); }
    bool end(std::int64_t ns) { return m_sampler.end(ns); }

    Sampler& sampler() { return m_sampler; }
    // Also told of everything the capture hands on (a decoder); nullptr for none.
    void setTap(CaptureSink* tap) { m_tap = tap; }
    // Without lines per change (the edges are still counted for the summary).
    void setChangeLines(bool on) { m_changeLines = on; }
    // Lines not yet taken by the caller.
    std::string& output() { return m_output; }
    std::uint64_t edges(int pin) const { return m_edges[static_cast<std::size_t>(pin)]; }
    PinLevels levels() const { return m_sampler.levels(); }
    // What changed ("pin 11 Busy: 200 edges" for each pin that moved), the sample
    // count, the gaps ("3 gaps over 1 ms, longest 25.7 ms at 1.532 s"), the longest
    // stretch between two samples and the triggers.
    std::string summary(std::int64_t ns) const;
    // "longest stretch between two samples 152 us: pulses shorter than 152 us may be
    // missing", for the summary and the recording's header.
    std::string stretchNote() const;
    // Said when the capture starts later than --pre asked before the trigger (the
    // watch began later, or the changes held before it reached their bound); else "".
    std::string preTimeNote() const;

protected:
    // The registers at the capture's start, and at each change handed on.
    virtual void started(const Trigger::Registers&) {}
    // Lines for one change: by default one per pin that moved.
    virtual void changed(std::int64_t ns, PinLevels levels, const Trigger::Registers& registers);
    // The first lines of the summary: what changed.
    virtual std::string changesSummary() const;
    // "1.250013": seconds since the capture started.
    void appendStamp(std::int64_t ns);

    PortAddress m_base;
    PinNames m_names; // a copy: callers often pass a temporary
    PinRecorder* m_recorder;
    std::int64_t m_start = 0;
    PinLevels m_levels = 0;
    std::string m_output;

private:
    bool captureStarted(std::int64_t ns, PinLevels levels) override;
    bool levelsChanged(std::int64_t ns, PinLevels levels) override;
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override;
    bool captureEnded(std::int64_t ns) override;
    bool quiet(std::int64_t ns) override;

    Sampler m_sampler;
    CaptureSink* m_tap = nullptr;
    bool m_changeLines = true;
    std::array<std::uint64_t, 18> m_edges{};
};

// What a person is told when less than the pre-time asked for (by asking, "--pre") was
// kept before the trigger of capture ("the watch"); empty when all of it was.
std::string preTimeCutNote(const Sampler& sampler, const std::string& asking, const std::string& capture);
// "longest stretch between two samples 1.2 ms: pulses shorter than 1.2 ms may be missing"
std::string stretchNoteFor(std::int64_t longestNs);

// "25.7 ms", "1 ms", "2.5 s", "250 us": a stretch of time for a person.
std::string formatDuration(std::int64_t ns);
