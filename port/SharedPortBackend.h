// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortBackend.h"

#include <atomic>
#include <mutex>

// One backend used from two threads: the window's and a sampler's. Every access
// takes the lock, so two accesses never overlap (a trace, a recorder or a driver
// behind it need not be thread-safe); a sequence that must not be split (a sample
// of three registers, a direction change) holds the lock across its accesses.
// The lock is recursive: a sequence's own accesses take it again.
class SharedPortBackend final : public PortBackend {
public:
    explicit SharedPortBackend(PortBackend& inner)
        : m_inner(inner)
    {
    }

    std::uint8_t in(PortAddress address) override
    {
        const auto held = hold();
        return m_inner.in(address);
    }
    void out(PortAddress address, std::uint8_t value) override
    {
        const auto held = hold();
        m_inner.out(address, value);
    }
    // The lock, for a sequence of accesses; whoever samples in a loop lets it go
    // first (see waiting()).
    std::unique_lock<std::recursive_mutex> hold()
    {
        m_waiting.fetch_add(1, std::memory_order_acq_rel);
        std::unique_lock<std::recursive_mutex> held(m_lock);
        m_waiting.fetch_sub(1, std::memory_order_acq_rel);
        return held;
    }
    PortCapabilities capabilities() const override { return m_inner.capabilities(); }
    std::string devicePath(PortAddress base) const override { return m_inner.devicePath(base); }
    std::string accessPath(PortAddress base) const override { return m_inner.accessPath(base); }

    PortBackend& inner() const { return m_inner; }
    std::recursive_mutex& lock() { return m_lock; }
    // How many wait for the lock through hold(): a mutex is not fair, and a sampler
    // that takes it again at once would keep the window waiting for good, so the
    // sampler lets them in before its next burst.
    const std::atomic<int>& waiting() const { return m_waiting; }

private:
    PortBackend& m_inner;
    std::recursive_mutex m_lock;
    std::atomic<int> m_waiting{0};
};
