#pragma once

#include "pins/PinNames.h"
#include "pins/PinRecorder.h"
#include "port/PortSession.h"

#include <array>
#include <cstdint>
#include <string>

// Samples the three registers of a port and notes every change of a signal pin:
// one line per changed pin ("0.153271 pin 11 0->1 Busy") into Output(), and the
// levels to a recorder if there is one. The caller owns the clock and the pace.
class PinWatch {
public:
    PinWatch(PortSession& session, PortAddress base, const PinNames& names, PinRecorder* recorder = nullptr);
    virtual ~PinWatch() = default;

    // The first sample: the levels every later line is a change from.
    virtual bool Begin(std::int64_t ns);
    // One sample: status, control, data, one read each. False once the recorder failed.
    bool Sample(std::int64_t ns)
    {
        return !Poll() || Note(ns);
    }
    // The same in two steps, so that a caller sampling flat out reads its clock only
    // when something changed: Poll reads and tells whether a pin changed; Note writes
    // that change down with its time.
    bool Poll();
    // Up to count samples flat out; true at the first that changed a pin.
    bool PollBurst(unsigned count);
    virtual bool Note(std::int64_t ns);
    bool End(std::int64_t ns);

    // Lines not yet taken by the caller.
    std::string& Output() { return m_output; }
    std::uint64_t Samples() const { return m_samples; }
    std::uint64_t Edges(int pin) const { return m_edges[static_cast<std::size_t>(pin)]; }
    PinLevels Levels() const { return m_levels; }
    // "pin 11 Busy: 200 edges" for each pin that moved, then the sample count.
    virtual std::string Summary(std::int64_t ns) const;

protected:
    PortSession& m_session;
    PortAddress m_base;
    PinNames m_names; // a copy: callers often pass a temporary
    PinRecorder* m_recorder;
    std::int64_t m_start = 0;
    std::uint8_t m_status = 0;
    std::uint8_t m_control = 0;
    std::uint8_t m_data = 0;
    PinLevels m_levels = 0;
    std::uint64_t m_samples = 0;
    std::array<std::uint64_t, 18> m_edges{};
    std::string m_output;
};
