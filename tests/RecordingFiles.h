// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinMap.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// Small recordings written as text, as Kelvaro and other programs write them.
namespace RecordingFiles {

inline bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Kelvaro's VCD: a wire per signal pin ('!' is pin 1) and sampler_gap; edges of pin 2
// at each time given (in us), a gap from 30 us to 50 us, ending at endUs.
inline QByteArray kelvaroVcd(const std::vector<int>& edgesUs, int endUs)
{
    QByteArray text = "$date 2026-12-13 20:27:13 +0000 $end\n$version Kelvaro 1 $end\n$timescale 1us $end\n"
                      "$scope module port_378 $end\n";
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
        text += "$var wire 1 " + QByteArray(1, char('!' + pin - 1)) + " pin" + QByteArray::number(pin) + "_x $end\n";
    text += "$var wire 1 2 sampler_gap $end\n$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
        text += "0" + QByteArray(1, char('!' + pin - 1)) + "\n";
    text += "02\n$end\n";
    bool high = false;
    for (int us : edgesUs) {
        high = !high;
        text += "#" + QByteArray::number(us) + "\n" + (high ? "1\"\n" : "0\"\n");
    }
    text += "#" + QByteArray::number(endUs) + "\n";
    return text;
}

// A VCD as sigrok-cli or a simulator writes it: scopes, ids of several characters, a
// vector, x values, a comment among the values, a unit of 1 ps.
inline QByteArray foreignVcd()
{
    return "$date Mon Dec 14 10:00:00 2026 $end\n$version sim 2 $end\n$timescale 1 ps $end\n"
           "$scope module top $end\n$scope module spi $end\n"
           "$var wire 1 %a sck $end\n$var wire 1 %b mosi $end\n$var wire 8 %c bus [7:0] $end\n"
           "$var wire 1 %d enable $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n"
           "#0\n$dumpvars\nx%a\n0%b\nb00000000 %c\n1%d\n$end\n"
           "#1000000\n1%a\nb10101010 %c\n"
           "$comment a note $end\n"
           "#2000000\n0%a\n0%b\n"
           "#2000400\n1%b\n"
           "#3000000\n";
}

} // namespace RecordingFiles
