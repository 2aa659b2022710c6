// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/StoreExport.h"

#include "capture/CaptureStore.h"
#include "recording/PinRecorder.h"

#include <algorithm>

bool exportStore(const CaptureStore& store, std::int64_t fromNs, std::int64_t toNs, PinRecorder& recorder,
                 PortAddress base, std::string& error)
{
    // An empty store, an empty or reversed window, or a window that ends at or before the first
    // kept change has nothing to export.
    if (store.size() == 0 || toNs <= fromNs || toNs <= store.firstNs()) {
        error = "the timeline holds nothing there";
        return false;
    }
    // Before the first change kept nothing is known.
    fromNs = std::max(fromNs, store.firstNs());
    PinLevels levels = 0;
    store.levelsAt(fromNs, levels);
    // The search starts at fromNs + 1 because a change exactly at fromNs is already part of the
    // starting levels.
    const std::vector<CaptureStore::Change> changes = store.changesBetween(fromNs + 1, toNs);
    const auto gaps = store.gapsBetween(fromNs, toNs);
    bool ok = recorder.begin(fromNs, levels, base);
    std::size_t g = 0;
    // Each gap that starts at or before ns is written first and clipped to the window; for
    // example, with a window from 10 to 15, a gap from 5 to 20 is written as 10 to 15.
    const auto gapsUpTo = [&](std::int64_t ns) {
        for (; ok && g < gaps.size() && gaps[g].first <= ns; ++g)
            ok = recorder.gap(std::max(gaps[g].first, fromNs), std::min(gaps[g].second, toNs));
    };
    for (const CaptureStore::Change& change : changes) {
        gapsUpTo(change.ns);
        if (ok)
            ok = recorder.sample(change.ns, change.levels);
    }
    gapsUpTo(toNs);
    // end() still runs after an earlier failure, and the && keeps that failure in ok.
    ok = recorder.end(toNs) && ok;
    if (!ok)
        error = recorder.error();
    return ok;
}
