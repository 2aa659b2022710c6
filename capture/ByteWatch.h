// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/PinWatch.h"

#include <array>

// The watch for people who think in bytes, such as trigger codes on the data lines:
// one line per changed register ("1.250013 data 0x00->0x2A", "status 0x7F->0x3F")
// instead of one per pin. It samples as PinWatch does, and a recorder gets the same
// levels, so a recording is the same either way.
class ByteWatch final : public PinWatch {
public:
    using PinWatch::PinWatch;

private:
    void started(const Trigger::Registers& registers) override;
    void changed(std::int64_t ns, PinLevels levels, const Trigger::Registers& registers) override;
    // "data: 12 changes" for each register that changed.
    std::string changesSummary() const override;

    std::array<std::uint8_t, 3> m_last{}; // data, status, control as last written down
    std::array<std::uint64_t, 3> m_changes{};
};
