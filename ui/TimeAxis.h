// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// The ticks of the timeline's ruler: steps of 1, 2 or 5 times a power of ten
// nanoseconds, as close as labels may stand, with minor ticks between them.
struct TimeTick {
    std::int64_t ns;
    bool major;
};

class TimeAxis {
public:
    // A view from fromNs (counted from the timeline's zero), spanNs wide on width
    // pixels; labels at least minPixels apart. Ticks are on whole steps from zero.
    TimeAxis(std::int64_t fromNs, std::int64_t spanNs, int width, int minPixels);

    std::int64_t majorStepNs() const { return m_major; }
    std::int64_t minorStepNs() const { return m_minor; }
    std::vector<TimeTick> ticks() const;
    // "1.25 s", "500 us", "3.2 ms": a time since zero in the unit of its size (or of the
    // step, if larger), with as many decimals as tell two ticks apart.
    QString label(std::int64_t sinceZeroNs) const;

    // The step and the unit for a span alone, for tests and the readout.
    static std::int64_t stepFor(std::int64_t spanNs, int width, int minPixels);

private:
    std::int64_t m_from;
    std::int64_t m_span;
    std::int64_t m_major;
    std::int64_t m_minor;
};

// "1.234567 s", "12.345 ms", "250.000 us": a time for a person, at the precision a
// timeline's readout shows.
QString formatTimelineTime(std::int64_t ns);
