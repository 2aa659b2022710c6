// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Sampler.h"

#include <atomic>
#include <cstdint>

class CaptureStore;
class PinRecorder;

// Hands a sampler's changes and gaps to a recording file and a store, whichever of
// them is there. It outlives the sampler's runs: a file begun in an earlier run goes
// on, with the stretch between two runs marked as a gap when it is one. Its consumers
// change only while no sampler runs; the sampler's thread is its only caller otherwise.
class CaptureFanOut final : public CaptureSink {
public:
    // A new run of the sampler, for these consumers (either may be null): the stretch
    // since the last run may be a gap.
    void prepareRun(PinRecorder* recorder, CaptureStore* store, PortAddress base, std::int64_t gapLimitNs,
                    const Sampler* sampler = nullptr);
    // A new recording: nothing of it has been written yet.
    void recordingBegins() { m_begun = false; }
    // A new store starts empty.
    void storeChanged() { m_seenNs = 0; }
    // Readable from any thread: the recording has its first levels.
    bool recordingBegun() const { return m_begun.load(std::memory_order_acquire); }
    std::int64_t endNs() const { return m_endNs; }

    bool captureStarted(std::int64_t ns, PinLevels levels) override;
    bool levelsChanged(std::int64_t ns, PinLevels levels) override;
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override;
    // The file ends when the recording ends, not with a run of the sampler.
    bool captureEnded(std::int64_t ns) override;
    bool quiet(std::int64_t ns) override;
    void triggerFired(std::int64_t ns) override;
    void changeBeforeStart(std::int64_t ns, PinLevels levels) override { show(ns, levels); }
    void gapBeforeStart(std::int64_t fromNs, std::int64_t toNs) override { showGap(fromNs, toNs); }

private:
    void show(std::int64_t ns, PinLevels levels);
    void showGap(std::int64_t fromNs, std::int64_t toNs);

    PinRecorder* m_recorder = nullptr;
    const Sampler* m_sampler = nullptr;
    CaptureStore* m_store = nullptr;
    PortAddress m_base = 0;
    std::int64_t m_gapLimitNs = 0;
    std::atomic<bool> m_begun{false};
    PinLevels m_levels = 0;
    std::int64_t m_endNs = 0;
    std::int64_t m_seenNs = 0; // the latest time shown, or the end of the last run
    bool m_runBegins = true;
};
