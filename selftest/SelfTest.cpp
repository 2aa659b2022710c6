// SPDX-License-Identifier: GPL-3.0-or-later
#include "selftest/SelfTest.h"

#include "pins/PinMap.h"
#include "port/PortSession.h"

#include <algorithm>
#include <array>

namespace {

// The two control bits phaseControl uses for the data direction: with the data lines as inputs it
// sets 0x20 in BIDIR_BIT5 mode and 0x40 in any other mode, and with them as outputs it clears
// both.
constexpr std::uint8_t DIRECTION_BITS = 0x60;

using Registers = std::array<std::uint8_t, 3>; // data, status, control

// Writes only what changes and remembers what the port held before the test.
class PortDriver {
public:
    // Saves data and control only, so the saved status entry stays 0. Registers are indexed by
    // register offset, so the three offsets must be 0, 1 and 2. Marking all three as known makes
    // the first set() skip a register that already holds its value.
    PortDriver(PortSession& session, PortAddress base)
        : m_session(session)
        , m_base(base)
    {
        m_saved[DATA_REGISTER] = m_session.read(address(DATA_REGISTER));
        m_saved[CONTROL_REGISTER] = m_session.read(address(CONTROL_REGISTER));
        m_now = m_saved;
        m_known = {true, true, true};
    }

    const Registers& saved() const { return m_saved; }
    // Someone else wrote the registers: the next values go out whatever they are.
    void forgetWrites() { m_known = {}; }

    // Data before control: when control turns the data lines to output, they come
    // out at once at the right levels.
    void set(std::uint8_t data, std::uint8_t control)
    {
        write(DATA_REGISTER, data);
        write(CONTROL_REGISTER, control);
    }

    // Reads only the registers flagged in which; the others are returned as 0.
    Registers read(const std::array<bool, 3>& which) const
    {
        Registers values{};
        for (PortAddress offset : {DATA_REGISTER, STATUS_REGISTER, CONTROL_REGISTER}) {
            if (which[offset])
                values[offset] = m_session.read(address(offset));
        }
        return values;
    }

    // Goes through set(), so data is written before control here too, and a register that still
    // holds its saved value is not written again.
    void restore() { set(m_saved[DATA_REGISTER], m_saved[CONTROL_REGISTER]); }

private:
    PortAddress address(PortAddress offset) const { return static_cast<PortAddress>(m_base + offset); }
    // A register is written only when its value is unknown or differs. This is why forgetWrites()
    // must be called after anything else writes the port; otherwise a needed write could be
    // skipped.
    void write(PortAddress offset, std::uint8_t value)
    {
        if (m_known[offset] && m_now[offset] == value)
            return;
        m_session.write(address(offset), value);
        m_now[offset] = value;
        m_known[offset] = true;
    }

    PortSession& m_session;
    PortAddress m_base;
    Registers m_saved{};
    Registers m_now{};
    std::array<bool, 3> m_known{};
};

// All low, each one high alone, all high, each one low alone.
std::vector<std::vector<bool>> walkingPatterns(std::size_t outputs)
{
    std::vector<std::vector<bool>> patterns;
    for (bool base : {false, true}) {
        patterns.emplace_back(outputs, base);
        for (std::size_t k = 0; k < outputs; ++k) {
            patterns.emplace_back(outputs, base);
            patterns.back()[k] = !base;
        }
    }
    return patterns;
}

// The index of each kind of pattern in walkingPatterns' order. With 3 outputs, onlyHigh(1) is 2,
// allHigh is 4, and onlyLow(3, 1) is 6, which is pattern 101.
std::size_t allLow() { return 0; }
std::size_t onlyHigh(std::size_t k) { return 1 + k; }
std::size_t allHigh(std::size_t outputs) { return 1 + outputs; }
std::size_t onlyLow(std::size_t outputs, std::size_t k) { return 2 + outputs + k; }

int levelOf(int pin, const Registers& values)
{
    const PinInfo& info = pinAt(pin);
    return shownLevel(info, values[pinRegister(info)]);
}

// Sets one pin's bit in a copy of the registers. For an inverted pin, high clears the bit and low
// sets it. Other bits are left as they are.
void setLevel(int pin, bool high, Registers& values)
{
    const PinInfo& info = pinAt(pin);
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << info.bit);
    std::uint8_t& value = values[pinRegister(info)];
    value = (high != info.inverted) ? value | bit : value & ~bit;
}

// One direction of the data lines, and the outputs walked in it.
struct Phase {
    // True for the phase that reads on data pins; phaseControl turns the data lines to input for
    // it.
    bool dataIn = false;
    std::vector<int> outputs;
    std::vector<int> inputs;
    std::vector<int> watched; // read as well: inputs of the other phase's wires
};

// Every input pin's level after each pattern, and every output pin's as read back.
struct PhaseReadings {
    // One pattern for each walk step, with the registers read after that step at the same index.
    std::vector<std::vector<bool>> patterns;
    std::vector<Registers> values;

    int level(std::size_t pattern, int pin) const { return levelOf(pin, values[pattern]); }
};

// With the data lines as inputs, both direction bits are cleared and the mode's bit is set.
// Otherwise they are cleared only when a data pin is driven, and control is left as saved when
// none is.
std::uint8_t phaseControl(const Phase& phase, std::uint8_t saved, BidirMode mode)
{
    const bool dataOutputs = std::any_of(phase.outputs.begin(), phase.outputs.end(), isDataPin);
    if (phase.dataIn)
        return static_cast<std::uint8_t>((saved & ~DIRECTION_BITS) | (mode == BIDIR_BIT5 ? 0x20 : 0x40));
    return dataOutputs ? static_cast<std::uint8_t>(saved & ~DIRECTION_BITS) : saved;
}

// Empty readings when asked to stop before the walk's end.
PhaseReadings walk(PortDriver& port, const Phase& phase, BidirMode mode, const StopRequest& stop)
{
    // Only registers that hold one of the phase's pins are read; the rest stay 0 in the readings.
    std::array<bool, 3> read{};
    for (int pin : phase.inputs)
        read[pinRegister(pinAt(pin))] = true;
    for (int pin : phase.outputs)
        read[pinRegister(pinAt(pin))] = true;
    for (int pin : phase.watched)
        read[pinRegister(pinAt(pin))] = true;

    PhaseReadings readings;
    readings.patterns = walkingPatterns(phase.outputs.size());
    for (const std::vector<bool>& pattern : readings.patterns) {
        // Checked before each step. Empty readings tell the caller that the walk was stopped,
        // since a finished walk has at least two steps even with no outputs.
        if (stop && stop())
            return {};
        // Each step starts again from the saved registers, so pins outside the phase keep the
        // levels the port had before the test.
        Registers values = port.saved();
        values[CONTROL_REGISTER] = phaseControl(phase, values[CONTROL_REGISTER], mode);
        for (std::size_t k = 0; k < phase.outputs.size(); ++k)
            setLevel(phase.outputs[k], pattern[k], values);
        port.set(values[DATA_REGISTER], values[CONTROL_REGISTER]);
        readings.values.push_back(port.read(read));
    }
    return readings;
}

// The wire is Ok when the input matches the driven level in every pattern. Otherwise, another
// output k counts as shorted to it when the input changes between all-low and only-k-high, or
// between all-high and only-k-low. Failing that, the input's behaviour decides: opposite
// throughout is Inverted, constant 0 is StuckAt0, constant 1 is StuckAt1 or Open, and anything
// else is Unsteady.
WireResult judge(const PlugWire& wire, std::size_t index, const Phase& phase,
                 std::span<const PlugWire> phaseWires, const PhaseReadings& r)
{
    WireResult result{wire, WireVerdict::Ok, {}};
    const std::size_t outputs = phase.outputs.size();
    const std::size_t count = r.patterns.size();
    const auto all = [&](auto&& holds) {
        for (std::size_t p = 0; p < count; ++p) {
            if (!holds(p))
                return false;
        }
        return true;
    };
    const auto in = [&](std::size_t p) { return r.level(p, wire.in); };
    // The level asked for in the pattern, not what the output pin reads back.
    const auto out = [&](std::size_t p) { return int(r.patterns[p][index]); };

    if (all([&](std::size_t p) { return in(p) == out(p); }))
        return result;
    for (std::size_t k = 0; k < outputs; ++k) {
        // Example with 3 outputs and index 0: if the input reads 0 in 000 but 1 in 010, output 1
        // is taken as a short partner.
        if (k != index
            && (in(allLow()) != in(onlyHigh(k)) || in(allHigh(outputs)) != in(onlyLow(outputs, k))))
            result.shortedTo.push_back(phaseWires[k]);
    }
    if (!result.shortedTo.empty())
        result.verdict = WireVerdict::Shorted;
    else if (all([&](std::size_t p) { return in(p) != out(p); }))
        result.verdict = WireVerdict::Inverted;
    else if (all([&](std::size_t p) { return in(p) == 0; }))
        result.verdict = WireVerdict::StuckAt0;
    else if (all([&](std::size_t p) { return in(p) == 1; }))
        // An input left unconnected reads high as well; only a line that holds its
        // output pin high too is known to be stuck.
        result.verdict = all([&](std::size_t p) { return r.level(p, wire.out) == 1; }) ? WireVerdict::StuckAt1
                                                                                        : WireVerdict::Open;
    else
        result.verdict = WireVerdict::Unsteady;
    return result;
}

// A mode already known to be bidirectional is kept. Otherwise, runBidirTest writes the port
// directly, so the driver's remembered values are dropped and the next set() writes both
// registers.
BidirMode knownMode(PortSession& session, PortAddress base, BidirMode mode, PortDriver& port)
{
    if (isBidirMode(mode))
        return mode;
    // The test puts the data register back and clears the direction bits; the
    // control register goes back with everything else at the end.
    const BidirMode found = runBidirTest(session, base);
    port.forgetWrites();
    return found;
}

} // namespace

std::string WireResult::reason() const
{
    switch (verdict) {
    case WireVerdict::Ok:
        return "OK";
    case WireVerdict::StuckAt0:
        return "stuck at 0";
    case WireVerdict::StuckAt1:
        return "stuck at 1";
    case WireVerdict::Inverted:
        return "inverted";
    case WireVerdict::Open:
        return "open";
    case WireVerdict::Shorted: {
        std::string text = "shorted to ";
        for (std::size_t i = 0; i < shortedTo.size(); ++i)
            text += (i ? ", " : "") + wireName(shortedTo[i]);
        return text;
    }
    case WireVerdict::Unsteady:
        return "unsteady: changes with no output";
    case WireVerdict::Untested:
        return "not tested: this port cannot turn its data lines to input";
    }
    return {};
}

int SelfTestReport::passedCount() const
{
    return static_cast<int>(std::count_if(wires.begin(), wires.end(), [](const WireResult& r) { return r.passed(); }));
}

std::string SelfTestReport::summary() const
{
    return std::to_string(passedCount()) + " of " + std::to_string(wires.size()) + " wires OK";
}

// Every wire starts Untested, so the wires of a skipped or stopped phase keep that verdict. The
// first phase walks wires read on non-data pins while the data lines drive. The second walks wires
// read on data pins with the data lines as inputs, and also reads the first phase's inputs to find
// shorts that only show there. The port is restored even after a stop.
SelfTestReport runSelfTest(PortSession& session, PortAddress base, std::span<const PlugWire> wires, BidirMode mode,
                           const StopRequest& stop)
{
    SelfTestReport report;
    for (const PlugWire& wire : wires)
        report.wires.push_back({wire, WireVerdict::Untested, {}});

    PortDriver port(session, base);
    for (bool dataIn : {false, true}) {
        Phase phase{dataIn, {}, {}, {}};
        std::vector<PlugWire> phaseWires;
        std::vector<std::size_t> reportIndex;
        std::vector<std::size_t> otherIndex; // the wires read on status pins, seen from the data phase
        for (std::size_t i = 0; i < wires.size(); ++i) {
            // A wire belongs to the data-in phase exactly when its input is a data pin; in that
            // phase, every other wire's input is watched.
            if ((isDataPin(wires[i].in) != 0) != dataIn) {
                if (dataIn) {
                    phase.watched.push_back(wires[i].in);
                    otherIndex.push_back(i);
                }
                continue;
            }
            phase.outputs.push_back(wires[i].out);
            phase.inputs.push_back(wires[i].in);
            phaseWires.push_back(wires[i]);
            reportIndex.push_back(i);
        }
        if (phaseWires.empty())
            continue;
        // Only the data-in phase needs a bidirectional mode; if none is found, its wires stay
        // Untested.
        if (dataIn) {
            mode = knownMode(session, base, mode, port);
            if (!isBidirMode(mode))
                continue;
        }
        const PhaseReadings readings = walk(port, phase, mode, stop);
        if (readings.values.empty()) {
            report.stopped = true;
            break;
        }
        // judge sees only this phase's wires, so k is both the wire's place in phaseWires and its
        // output's place in the patterns.
        for (std::size_t k = 0; k < phaseWires.size(); ++k)
            report.wires[reportIndex[k]] = judge(phaseWires[k], k, phase, phaseWires, readings);
        // A status wire's input tied to a data pin's input: with the data lines turned
        // to input, the status pin follows a control line that only the data wire carries.
        const std::size_t outputs = phase.outputs.size();
        // A watched input that reacts to output k marks both wires as Shorted to each other,
        // replacing whatever verdict either had, even Ok.
        for (std::size_t other : otherIndex) {
            const int input = wires[other].in;
            for (std::size_t k = 0; k < outputs; ++k) {
                if (readings.level(allLow(), input) == readings.level(onlyHigh(k), input)
                    && readings.level(allHigh(outputs), input) == readings.level(onlyLow(outputs, k), input))
                    continue;
                for (const auto& [shorted, to] : {std::pair{other, reportIndex[k]}, std::pair{reportIndex[k], other}}) {
                    WireResult& result = report.wires[shorted];
                    result.verdict = WireVerdict::Shorted;
                    result.shortedTo.push_back(wires[to]);
                }
            }
        }
    }
    // Reached after a stop too, so data and control always go back to their saved values.
    port.restore();
    return report;
}

// The first phase drives every data and control pin and reads the status pins; the second drives
// the control pins and reads the data pins turned to input. An input is wired to output k only
// when it reads 0, 1, 1 and 0 in the all-low, only-k-high, all-high and only-k-low patterns.
WiringDiscovery discoverWiring(PortSession& session, PortAddress base, BidirMode mode, const StopRequest& stop)
{
    WiringDiscovery found;
    PortDriver port(session, base);
    for (bool dataIn : {false, true}) {
        Phase phase{dataIn, {}, {}, {}};
        if (dataIn) {
            mode = knownMode(session, base, mode, port);
            if (!isBidirMode(mode)) {
                found.notes.push_back("this port cannot turn its data lines to input: "
                                      "control lines wired to data pins were not looked for");
                continue;
            }
            phase.outputs.assign(CONTROL_PINS.begin(), CONTROL_PINS.end());
            phase.inputs.assign(DATA_PINS.begin(), DATA_PINS.end());
        } else {
            phase.outputs.assign(DATA_PINS.begin(), DATA_PINS.end());
            phase.outputs.insert(phase.outputs.end(), CONTROL_PINS.begin(), CONTROL_PINS.end());
            phase.inputs.assign(STATUS_PINS.begin(), STATUS_PINS.end());
        }
        const PhaseReadings r = walk(port, phase, mode, stop);
        if (r.values.empty()) {
            found.stopped = true;
            break;
        }
        const std::size_t outputs = phase.outputs.size();
        for (int input : phase.inputs) {
            std::vector<int> followed;
            for (std::size_t k = 0; k < outputs; ++k) {
                if (r.level(allLow(), input) == 0 && r.level(onlyHigh(k), input) == 1
                    && r.level(allHigh(outputs), input) == 1 && r.level(onlyLow(outputs, k), input) == 0)
                    followed.push_back(phase.outputs[k]);
            }
            // One follower makes a wire; several followers are reported in a note and produce no
            // wire.
            if (followed.size() == 1) {
                found.wires.push_back({followed.front(), input});
            } else if (followed.size() > 1) {
                std::string pins;
                for (int pin : followed)
                    pins += (pins.empty() ? "" : ", ") + std::to_string(pin);
                found.notes.push_back("pin " + std::to_string(input) + " follows several outputs: " + pins);
            } else if (!dataIn) {
                // Data pins that follow nothing are mostly outputs wired elsewhere.
                found.notes.push_back("pin " + std::to_string(input) + " follows no output");
            }
        }
    }
    port.restore();
    // Sorted by output pin; std::sort keeps no set order among wires that share an output.
    std::sort(found.wires.begin(), found.wires.end(),
              [](const PlugWire& a, const PlugWire& b) { return a.out < b.out; });
    return found;
}
