// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimelineLanes.h"

#include "pins/PinMap.h"

#include <QCoreApplication>

const TimelineBus BUSES[3] = {
    {"Data", {2, 3, 4, 5, 6, 7, 8, 9}, 8},
    {"Status", {15, 13, 12, 10, 11}, 5},
    {"Control", {1, 14, 16, 17}, 4},
};

// Bit i of the result is the level of the bus's i-th listed pin: for the status bus pin 15 gives
// bit 0 and pin 11 bit 4. Bits from count upward stay zero.
unsigned busValue(int bus, PinLevels levels)
{
    unsigned value = 0;
    for (int bit = 0; bit < BUSES[bus].count; ++bit) {
        if (levels & pinBit(BUSES[bus].pins[bit]))
            value |= 1u << bit;
    }
    return value;
}

// The same pins busValue reads, as one mask; laneMask hands it on so that a bus lane moves when
// any of its pins changes.
PinLevels busMask(int bus)
{
    PinLevels mask = 0;
    for (int bit = 0; bit < BUSES[bus].count; ++bit)
        mask |= pinBit(BUSES[bus].pins[bit]);
    return mask;
}

QString busText(int bus, unsigned value)
{
    // One hex digit per four bits, rounded up: 8 data bits give 2 digits, 5 status bits 2, 4
    // control bits 1.
    const int digits = (BUSES[bus].count + 3) / 4;
    // Upper-casing the whole string also turns the prefix into "0X", so the prefix alone is put
    // back: 42 on the data bus reads "0x2A".
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

std::vector<TimelineLane> buildLanes(ByteLanes mode, const PinNames& names, const std::vector<DecoderRowName>& decoderRows)
{
    std::vector<TimelineLane> lanes;
    if (mode != ByteLanes::Off) {
        static const char* const LABELS[] = {QT_TRANSLATE_NOOP("TimelineView", "Data D0-D7"),
                                             QT_TRANSLATE_NOOP("TimelineView", "Status S3-S7"),
                                             QT_TRANSLATE_NOOP("TimelineView", "Control C0-C3")};
        // Bus lanes come first, in the order of BUSES, so that lane.bus indexes that table.
        for (int bus = 0; bus < 3; ++bus) {
            TimelineLane lane;
            lane.kind = TimelineLane::Kind::Bus;
            lane.bus = bus;
            lane.label = QCoreApplication::translate("TimelineView", LABELS[bus]);
            lanes.push_back(lane);
        }
    }
    // In place of their pins: every signal pin belongs to one of the three.
    if (mode != ByteLanes::InPlace) {
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            TimelineLane lane;
            lane.pin = pin;
            lane.label = QStringLiteral("%1 %2").arg(pin).arg(QString::fromStdString(names.name(pin)));
            lanes.push_back(lane);
        }
    }
    // Decoder rows always come last, in the order given, after any pin lanes.
    for (const DecoderRowName& row : decoderRows) {
        TimelineLane lane;
        lane.kind = TimelineLane::Kind::Decoder;
        lane.decoder = row.decoder;
        lane.row = row.row;
        lane.label = row.label;
        lanes.push_back(lane);
    }
    return lanes;
}

PinLevels laneMask(const TimelineLane& lane)
{
    switch (lane.kind) {
    case TimelineLane::Kind::Pin:
        return pinBit(lane.pin);
    case TimelineLane::Kind::Bus:
        return busMask(lane.bus);
    case TimelineLane::Kind::Decoder:
        // A decoder row has no pins, so it falls through to 0; TimelineView::edgeFrom takes a zero
        // mask as the sign to look at annotations instead.
        break;
    }
    return 0;
}
