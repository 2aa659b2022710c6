// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"
#include "port/PlugWiring.h"
#include "port/PortBackend.h"
#include "port/SteadyClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>


// What a device puts on the lines: the pins in mask, at the levels in levels.
struct PinDrive {
    PinLevels mask = 0;
    PinLevels levels = 0;
    // Lines held even against the port's own drivers, like a short to a supply rail;
    // their levels are in levels too.
    PinLevels held = 0;
};

// Something plugged into the connector. It sees the lines as the port drives them
// (undriven lines float high) and answers with the lines it drives itself.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual PinDrive drive(PinLevels lines) const = 0;
};

// What can be wrong with one wire of a loopback plug.
enum class WireFault {
    Cut,    // the input is left floating
    Stuck0, // the wire is held low, output pin included
    Stuck1, // held high
    Invert, // the input reads the complement of the output
    Short,  // the inputs of two wires tied together: either output pulls both low
};

struct PlugFault {
    WireFault kind;
    PlugWire wire;
    PlugWire other{}; // the second wire of a short

    bool operator==(const PlugFault&) const = default;
};

// A plug whose wires each carry an output pin's level to an input pin, with any
// faults laid on them. By default the standard plug: data pins 2, 3, 4, 5, 6 to status
// pins 15, 13, 12, 10, 11.
class LoopbackPlug final : public PortDevice {
public:
    LoopbackPlug();
    explicit LoopbackPlug(std::vector<PlugWire> wires, std::vector<PlugFault> faults = {});
    PinDrive drive(PinLevels lines) const override;

private:
    std::vector<PlugWire> m_wires;
    std::vector<PlugFault> m_faults;
};

// Flips one line every period of wall-clock time, low first: a square wave whose
// every edge a watcher can be checked against. Tests give it a clock they step.
class ClockDevice final : public PortDevice {
public:
    using Clock = std::function<std::int64_t()>; // nanoseconds
    ClockDevice(int pin, std::int64_t periodNs, Clock clock = steadyNowNs);
    PinDrive drive(PinLevels lines) const override;
    // The level at a time of the clock given.
    bool levelAt(std::int64_t ns) const;

private:
    int m_pin;
    std::int64_t m_period;
    Clock m_clock;
    std::int64_t m_start;
};

// Holds chosen lines at chosen levels, like a bench supply on a few pins.
class LineDriver final : public PortDevice {
public:
    void setLevel(int pin, bool high);
    void release(int pin);
    // Drives pins 2 to 9 with a byte, bit 0 on pin 2.
    void driveDataLines(std::uint8_t value);
    PinDrive drive(PinLevels lines) const override;

private:
    PinDrive m_drive;
};

// How the data lines of a chip are turned into inputs, if at all.
enum class SimChipKind {
    OutputOnly,    // "spp": the data register always reads back its latch
    Bit5Direction, // "ps2": control bit 5 set turns the data lines to input
    Bit6Direction, // "bit6": control bit 6 set with bit 5 clear does it
    Ecp,           // "ecp": an ECR selects the mode; bit 5 works only in mode 001 (PS/2)
};

// One parallel-port chip with its three registers and whatever is plugged into it.
class SimulatedChip {
public:
    explicit SimulatedChip(SimChipKind kind);

    std::uint8_t read(int offset) const;
    void write(int offset, std::uint8_t value);

    // Devices are shared so that a test can keep driving one it attached.
    void attach(std::shared_ptr<PortDevice> device);

    bool dataLinesAreInputs() const;
    std::uint8_t dataLatch() const { return m_dataLatch; }
    std::uint8_t controlRegister() const { return m_control; }
    // The ECR of an ECP chip: mode in bits 7-5; bits 1-0 read as an empty FIFO.
    std::uint8_t readEcr() const;
    void writeEcr(std::uint8_t value);
    std::uint8_t ecrRegister() const { return m_ecr; }
    // Writes that tried to go from one of modes 010-111 straight to another; a real
    // chip ignores them.
    int ecrRuleBreaks() const { return m_ecrRuleBreaks; }
    // Status bits 0 to 2 belong to no pin; chips use them for flags of their own.
    void setStatusFlagBits(std::uint8_t bits);
    // The levels on every pin as a meter on the connector would see them; held, if
    // given, gets the lines some device holds against the port.
    PinLevels lineLevels(PinLevels* held = nullptr) const;

private:
    PinLevels portDrivenLines(PinLevels& mask) const;

    SimChipKind m_kind;
    std::uint8_t m_dataLatch = 0x00;
    std::uint8_t m_control = 0x0C;
    std::uint8_t m_statusFlags = 0x07;
    std::uint8_t m_ecr = 0x14; // mode 000, error and service interrupts off
    int m_ecrRuleBreaks = 0;
    std::vector<std::shared_ptr<PortDevice>> m_devices;
};

// The I/O space of a machine with simulated chips: an address that no chip decodes
// reads 0xFF and drops writes, as an empty ISA bus does.
class SimulatedBus final : public PortBackend {
public:
    // An ECP chip answers at the third register of its ECP block (0: base + 0x400).
    SimulatedChip& addChip(PortAddress base, SimChipKind kind, PortAddress ecpBlock = 0);
    SimulatedChip* chipAt(PortAddress base);

    std::uint8_t in(PortAddress address) override;
    void out(PortAddress address, std::uint8_t value) override;
    std::string accessPath(PortAddress) const override { return "simulated"; }

private:
    SimulatedChip* decode(PortAddress address, int& offset);

    // A handful at most: a list is the quickest to search.
    struct Slot {
        PortAddress base;
        PortAddress ecr; // 0 when the chip has none
        std::unique_ptr<SimulatedChip> chip;
    };
    std::vector<Slot> m_chips;
};
