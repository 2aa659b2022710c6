// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/ParportDriver.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <map>

// Stands in for the kernel's ppdev: notes every call as one line ("PPWCONTROL 0C",
// "open /dev/parport0 -> 3") and models a PC-style port behind each device the way
// the driver presents it: control reads give its copy of bits 0-3, PPDATADIR turns
// the data lines, which then read what floats on them.
class FakeParportDriver final : public ParportDriver {
public:
    struct Device {
        int openError = 0;  // errno for open, 0 to succeed
        int exclError = 0;  // errno for PPEXCL
        int claimError = 0; // errno for PPCLAIM
        std::uint8_t latch = 0x00;
        std::uint8_t status = 0x7F;
        std::uint8_t control = 0x0C; // the driver's copy after a claim
        std::uint8_t floating = 0xFF; // what the data lines read as inputs
        bool reverse = false;
        bool turns = true; // false: a chip whose data lines stay outputs whatever PPDATADIR says
    };

    std::map<QString, Device> devices;
    QStringList calls;

    int open(const std::string& path) override
    {
        const QString name = QString::fromStdString(path);
        auto found = devices.find(name);
        const int result = found == devices.end() ? -ENOENT
                           : found->second.openError ? -found->second.openError
                                                     : m_nextFd++;
        if (result > 0)
            m_open[result] = name;
        calls << (result > 0 ? QStringLiteral("open %1").arg(name)
                            : QStringLiteral("open %1 -> %2").arg(name, QString::fromLatin1(strerrorname_np(-result))));
        return result;
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        Device& d = devices[m_open.at(fd)];
        auto byte = static_cast<unsigned char*>(arg);
        switch (request) {
        case PPEXCL:
            return note(QStringLiteral("PPEXCL"), d.exclError);
        case PPCLAIM:
            return note(QStringLiteral("PPCLAIM"), d.claimError);
        case PPRELEASE:
            return note(QStringLiteral("PPRELEASE"), 0);
        case PPRDATA:
            *byte = d.reverse && d.turns ? d.floating : d.latch;
            return note(QStringLiteral("PPRDATA"), 0);
        case PPRSTATUS:
            *byte = d.status;
            return note(QStringLiteral("PPRSTATUS"), 0);
        case PPRCONTROL:
            *byte = d.control & 0x0F;
            return note(QStringLiteral("PPRCONTROL"), 0);
        case PPWDATA:
            d.latch = *byte;
            return note(QStringLiteral("PPWDATA %1").arg(hex(*byte)), 0);
        case PPWCONTROL:
            d.control = *byte & 0x0F;
            return note(QStringLiteral("PPWCONTROL %1").arg(hex(*byte)), 0);
        case PPDATADIR:
            d.reverse = *static_cast<int*>(arg) != 0;
            return note(QStringLiteral("PPDATADIR %1").arg(*static_cast<int*>(arg)), 0);
        }
        return note(QStringLiteral("ioctl %1").arg(request, 0, 16), EINVAL);
    }

    void close(int fd) override
    {
        calls << QStringLiteral("close %1").arg(fd);
        m_open.erase(fd);
    }

    std::size_t OpenCount() const { return m_open.size(); }

    static QString hex(unsigned value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

private:
    int note(const QString& call, int error)
    {
        calls << (error ? QStringLiteral("%1 -> %2").arg(call, QString::fromLatin1(strerrorname_np(error))) : call);
        return -error;
    }

    int m_nextFd = 3;
    std::map<int, QString> m_open;
};
