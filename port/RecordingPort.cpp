// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/RecordingPort.h"

#include <cstdio>

// Three hex digits of address and two of value, zero-padded; snprintf cuts any line longer than
// the 40-character buffer instead of writing past it.
std::string formatAccess(const PortAccess& access)
{
    char line[40];
    if (access.kind == PortAccess::Read)
        std::snprintf(line, sizeof line, "read  0x%03X -> 0x%02X", access.address, access.value);
    else
        std::snprintf(line, sizeof line, "write 0x%03X <- 0x%02X", access.address, access.value);
    return line;
}

RecordingPort::RecordingPort(PortBackend& inner, bool keepLog)
    : m_inner(inner)
    , m_keepLog(keepLog)
{
}

std::uint8_t RecordingPort::in(PortAddress address)
{
    // The inner backend is asked first, so the note carries the value it actually returned.
    const std::uint8_t value = m_inner.in(address);
    note({PortAccess::Read, address, value});
    return value;
}

void RecordingPort::out(PortAddress address, std::uint8_t value)
{
    m_inner.out(address, value);
    note({PortAccess::Write, address, value});
}

void RecordingPort::setListener(std::function<void(const PortAccess&)> listener)
{
    m_listener = std::move(listener);
}

void RecordingPort::clear()
{
    m_log.clear();
    m_count = 0;
}

void RecordingPort::note(const PortAccess& access)
{
    // The count grows even when no log is kept, so count() still covers all traffic.
    ++m_count;
    if (m_keepLog)
        m_log.push_back(access);
    // The listener runs on the caller's thread, inside in() or out(), after the log has the
    // access.
    if (m_listener)
        m_listener(access);
}
