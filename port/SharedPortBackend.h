// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortBackend.h"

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

    std::uint8_t In(PortAddress address) override
    {
        const std::lock_guard<std::recursive_mutex> hold(m_lock);
        return m_inner.In(address);
    }
    void Out(PortAddress address, std::uint8_t value) override
    {
        const std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_inner.Out(address, value);
    }
    PortCapabilities Capabilities() const override { return m_inner.Capabilities(); }
    std::string DevicePath(PortAddress base) const override { return m_inner.DevicePath(base); }
    std::string AccessPath(PortAddress base) const override { return m_inner.AccessPath(base); }

    PortBackend& inner() const { return m_inner; }
    std::recursive_mutex& lock() { return m_lock; }

private:
    PortBackend& m_inner;
    std::recursive_mutex m_lock;
};
