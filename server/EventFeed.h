// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Sampler.h"
#include "server/PortTarget.h"

// What the sampler hands on, as PortEvents for a listener: the registers as first
// read, each change of a pin with the registers as read at it, and each gap. Runs on
// the sampler's thread.
class EventFeed final : public CaptureSink {
public:
    explicit EventFeed(PortEventListener listener);
    // The sampler whose registers the events carry; set before it runs.
    void setSampler(const Sampler* sampler) { m_sampler = sampler; }

    bool captureStarted(std::int64_t ns, PinLevels levels) override;
    bool levelsChanged(std::int64_t ns, PinLevels levels) override;
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override;
    bool captureEnded(std::int64_t) override { return true; }

private:
    RegisterValues registers() const;

    PortEventListener m_listener;
    const Sampler* m_sampler = nullptr;
};
