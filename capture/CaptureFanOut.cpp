// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureFanOut.h"

#include "capture/CaptureStore.h"
#include "capture/PinWatch.h"
#include "recording/PinRecorder.h"

#include <algorithm>

// Only records the consumers and settings; setting m_runBegins makes the next show() decide
// whether the stretch since the last run counts as a gap.
void CaptureFanOut::prepareRun(PinRecorder* recorder, CaptureStore* store, PortAddress base,
                               std::int64_t gapLimitNs, const Sampler* sampler)
{
    m_recorder = recorder;
    m_sampler = sampler;
    m_store = store;
    m_base = base;
    m_gapLimitNs = gapLimitNs;
    m_runBegins = true;
}

bool CaptureFanOut::captureStarted(std::int64_t ns, PinLevels levels)
{
    m_levels = levels;
    show(ns, levels);
    if (!m_recorder)
        return true;
    // The first call of a recording writes its header and begins the file; later runs find m_begun
    // still set and carry on with the same file.
    if (!m_begun) {
        m_begun.store(true, std::memory_order_release);
        if (m_sampler) {
            if (const std::string cut = preTimeCutNote(*m_sampler, "\"Keep before it\"", "the recording"); !cut.empty())
                m_recorder->addHeaderNote(cut);
        }
        m_recorder->keepRoomForClosingNote();
        return m_recorder->begin(ns, levels, m_base);
    }
    // A later run goes on from m_endNs: with the end at 1,000,000, a limit of 50,000 and a new run
    // at 1,200,000, the 200,000 exceeds the limit, so gap(1,000,000, 1,200,000) is written before
    // the sample.
    return (ns - m_endNs <= m_gapLimitNs || m_recorder->gap(m_endNs, ns)) && m_recorder->sample(ns, levels);
}

bool CaptureFanOut::levelsChanged(std::int64_t ns, PinLevels levels)
{
    m_levels = levels;
    show(ns, levels);
    return !m_recorder || m_recorder->sample(ns, levels);
}

bool CaptureFanOut::gapFound(std::int64_t fromNs, std::int64_t toNs)
{
    showGap(fromNs, toNs);
    return !m_recorder || m_recorder->gap(fromNs, toNs);
}

bool CaptureFanOut::captureEnded(std::int64_t ns)
{
    m_endNs = ns;
    // Kept as the latest time seen, so the next run's first show() measures its stretch from here.
    m_seenNs = std::max(m_seenNs, ns);
    return !m_recorder || !m_recorder->failed();
}

bool CaptureFanOut::quiet(std::int64_t ns)
{
    if (m_store)
        m_store->flush();
    return !m_recorder || m_recorder->sample(ns, m_levels);
}

void CaptureFanOut::triggerFired(std::int64_t ns)
{
    if (m_store)
        m_store->markTrigger(ns);
}

// The store keeps each moment once, so what a capture hands on again from before its
// trigger is left out there; a new run's first levels come after the stretch since the
// last run, which may be a gap.
void CaptureFanOut::show(std::int64_t ns, PinLevels levels)
{
    if (!m_store)
        return;
    if (m_runBegins) {
        m_runBegins = false;
        // A zero m_seenNs means the store is new (storeChanged), so there is no earlier time to
        // measure a gap from.
        if (m_seenNs != 0 && ns - m_seenNs > m_gapLimitNs)
            m_store->addGap(m_seenNs, ns);
    }
    m_store->add(ns, levels);
    m_seenNs = std::max(m_seenNs, ns);
}

void CaptureFanOut::showGap(std::int64_t fromNs, std::int64_t toNs)
{
    if (!m_store)
        return;
    m_store->addGap(fromNs, toNs);
    // The gap's end counts as seen, so a later run measures from it.
    m_seenNs = std::max(m_seenNs, toNs);
}
