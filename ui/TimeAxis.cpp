// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimeAxis.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>

TimeAxis::TimeAxis(std::int64_t fromNs, std::int64_t spanNs, int width, int minPixels)
    : m_from(fromNs)
    , m_span(std::max<std::int64_t>(spanNs, 1))
    , m_major(stepFor(spanNs, width, minPixels))
{
    // A step of 2 is cut in two, one of 1 or 5 in five.
    std::int64_t mantissa = m_major;
    while (mantissa % 10 == 0)
        mantissa /= 10;
    m_minor = mantissa == 2 ? m_major / 2 : m_major / 5;
    if (m_minor <= 0)
        m_minor = m_major;
}

std::int64_t TimeAxis::stepFor(std::int64_t spanNs, int width, int minPixels)
{
    const double wanted = double(std::max<std::int64_t>(spanNs, 1)) * std::max(minPixels, 1) / std::max(width, 1);
    for (std::int64_t power = 1; power <= 1'000'000'000'000'000; power *= 10) {
        for (std::int64_t factor : {1, 2, 5}) {
            if (double(power * factor) >= wanted)
                return power * factor;
        }
    }
    return 1'000'000'000'000'000;
}

std::vector<TimeTick> TimeAxis::ticks() const
{
    std::vector<TimeTick> out;
    // From the first minor tick at or after the view's start; the steps are counted
    // from zero, so the ticks stand still while the view scrolls.
    std::int64_t first = m_from / m_minor * m_minor;
    while (first < m_from)
        first += m_minor;
    while (first - m_minor >= m_from)
        first -= m_minor;
    for (std::int64_t t = first; t <= m_from + m_span; t += m_minor)
        out.push_back({t, t % m_major == 0});
    return out;
}

QString TimeAxis::label(std::int64_t sinceZeroNs) const
{
    static const struct {
        std::int64_t ns;
        const char* unit;
    } UNITS[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "us"}, {1, "ns"}};
    // The unit of the larger of the time and the step; enough decimals for the step.
    const std::int64_t magnitude = std::max<std::int64_t>(std::abs(sinceZeroNs), m_major);
    for (const auto& unit : UNITS) {
        if (magnitude >= unit.ns || unit.ns == 1) {
            int decimals = 0;
            for (std::int64_t step = m_major; step % unit.ns != 0 && decimals < 9; step *= 10)
                ++decimals;
            return QStringLiteral("%1 %2").arg(double(sinceZeroNs) / double(unit.ns), 0, 'f', decimals).arg(QLatin1String(unit.unit));
        }
    }
    return {};
}

QString formatTimelineTime(std::int64_t ns)
{
    const double s = double(ns) / 1e9;
    const double magnitude = std::abs(s);
    if (magnitude >= 1)
        return QCoreApplication::translate("TimelineView", "%1 s").arg(s, 0, 'f', 6);
    if (magnitude >= 1e-3)
        return QCoreApplication::translate("TimelineView", "%1 ms").arg(s * 1e3, 0, 'f', 3);
    return QCoreApplication::translate("TimelineView", "%1 us").arg(s * 1e6, 0, 'f', 3);
}
