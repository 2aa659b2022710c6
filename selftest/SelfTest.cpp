#include "selftest/SelfTest.h"

#include "pins/PinMap.h"
#include "port/PortSession.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint8_t DIRECTION_BITS = 0x60;

using Registers = std::array<std::uint8_t, 3>; // data, status, control

// Writes only what changes and remembers what the port held before the test.
class PortDriver {
public:
    PortDriver(PortSession& session, PortAddress base)
        : m_session(session)
        , m_base(base)
    {
        m_saved[DATA_REGISTER] = m_session.read(Address(DATA_REGISTER));
        m_saved[CONTROL_REGISTER] = m_session.read(Address(CONTROL_REGISTER));
        m_now = m_saved;
        m_known = {true, true, true};
    }

    const Registers& Saved() const { return m_saved; }
    // Someone else wrote the registers: the next values go out whatever they are.
    void ForgetWrites() { m_known = {}; }

    // Data before control: when control turns the data lines to output, they come
    // out at once at the right levels.
    void Set(std::uint8_t data, std::uint8_t control)
    {
        Write(DATA_REGISTER, data);
        Write(CONTROL_REGISTER, control);
    }

    Registers Read(const std::array<bool, 3>& which) const
    {
        Registers values{};
        for (PortAddress offset : {DATA_REGISTER, STATUS_REGISTER, CONTROL_REGISTER}) {
            if (which[offset])
                values[offset] = m_session.read(Address(offset));
        }
        return values;
    }

    void Restore() { Set(m_saved[DATA_REGISTER], m_saved[CONTROL_REGISTER]); }

private:
    PortAddress Address(PortAddress offset) const { return static_cast<PortAddress>(m_base + offset); }
    void Write(PortAddress offset, std::uint8_t value)
    {
        if (m_known[offset] && m_now[offset] == value)
            return;
        m_session.write(Address(offset), value);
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
std::vector<std::vector<bool>> WalkingPatterns(std::size_t outputs)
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

std::size_t AllLow() { return 0; }
std::size_t OnlyHigh(std::size_t k) { return 1 + k; }
std::size_t AllHigh(std::size_t outputs) { return 1 + outputs; }
std::size_t OnlyLow(std::size_t outputs, std::size_t k) { return 2 + outputs + k; }

int LevelOf(int pin, const Registers& values)
{
    const PinInfo& info = PinAt(pin);
    return ShownLevel(info, values[PinRegister(info)]);
}

void SetLevel(int pin, bool high, Registers& values)
{
    const PinInfo& info = PinAt(pin);
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << info.bit);
    std::uint8_t& value = values[PinRegister(info)];
    value = (high != info.inverted) ? value | bit : value & ~bit;
}

// One direction of the data lines, and the outputs walked in it.
struct Phase {
    bool dataIn = false;
    std::vector<int> outputs;
    std::vector<int> inputs;
    std::vector<int> watched; // read as well: inputs of the other phase's wires
};

// Every input pin's level after each pattern, and every output pin's as read back.
struct PhaseReadings {
    std::vector<std::vector<bool>> patterns;
    std::vector<Registers> values;

    int Level(std::size_t pattern, int pin) const { return LevelOf(pin, values[pattern]); }
};

std::uint8_t PhaseControl(const Phase& phase, std::uint8_t saved, BidirMode mode)
{
    const bool dataOutputs = std::any_of(phase.outputs.begin(), phase.outputs.end(), IsDataPin);
    if (phase.dataIn)
        return static_cast<std::uint8_t>((saved & ~DIRECTION_BITS) | (mode == BIDIR_BIT5 ? 0x20 : 0x40));
    return dataOutputs ? static_cast<std::uint8_t>(saved & ~DIRECTION_BITS) : saved;
}

// Empty readings when asked to stop before the walk's end.
PhaseReadings Walk(PortDriver& port, const Phase& phase, BidirMode mode, const StopRequest& stop)
{
    std::array<bool, 3> read{};
    for (int pin : phase.inputs)
        read[PinRegister(PinAt(pin))] = true;
    for (int pin : phase.outputs)
        read[PinRegister(PinAt(pin))] = true;
    for (int pin : phase.watched)
        read[PinRegister(PinAt(pin))] = true;

    PhaseReadings readings;
    readings.patterns = WalkingPatterns(phase.outputs.size());
    for (const std::vector<bool>& pattern : readings.patterns) {
        if (stop && stop())
            return {};
        Registers values = port.Saved();
        values[CONTROL_REGISTER] = PhaseControl(phase, values[CONTROL_REGISTER], mode);
        for (std::size_t k = 0; k < phase.outputs.size(); ++k)
            SetLevel(phase.outputs[k], pattern[k], values);
        port.Set(values[DATA_REGISTER], values[CONTROL_REGISTER]);
        readings.values.push_back(port.Read(read));
    }
    return readings;
}

WireResult Judge(const PlugWire& wire, std::size_t index, const Phase& phase,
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
    const auto in = [&](std::size_t p) { return r.Level(p, wire.in); };
    const auto out = [&](std::size_t p) { return int(r.patterns[p][index]); };

    if (all([&](std::size_t p) { return in(p) == out(p); }))
        return result;
    for (std::size_t k = 0; k < outputs; ++k) {
        if (k != index
            && (in(AllLow()) != in(OnlyHigh(k)) || in(AllHigh(outputs)) != in(OnlyLow(outputs, k))))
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
        result.verdict = all([&](std::size_t p) { return r.Level(p, wire.out) == 1; }) ? WireVerdict::StuckAt1
                                                                                        : WireVerdict::Open;
    else
        result.verdict = WireVerdict::Unsteady;
    return result;
}

BidirMode KnownMode(PortSession& session, PortAddress base, BidirMode mode, PortDriver& port)
{
    if (IsBidirMode(mode))
        return mode;
    // The test puts the data register back and clears the direction bits; the
    // control register goes back with everything else at the end.
    const BidirMode found = RunBidirTest(session, base);
    port.ForgetWrites();
    return found;
}

} // namespace

std::string WireResult::Reason() const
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
            text += (i ? ", " : "") + WireName(shortedTo[i]);
        return text;
    }
    case WireVerdict::Unsteady:
        return "unsteady: changes with no output";
    case WireVerdict::Untested:
        return "not tested: this port cannot turn its data lines to input";
    }
    return {};
}

int SelfTestReport::PassedCount() const
{
    return static_cast<int>(std::count_if(wires.begin(), wires.end(), [](const WireResult& r) { return r.Passed(); }));
}

std::string SelfTestReport::Summary() const
{
    return std::to_string(PassedCount()) + " of " + std::to_string(wires.size()) + " wires OK";
}

SelfTestReport RunSelfTest(PortSession& session, PortAddress base, std::span<const PlugWire> wires, BidirMode mode,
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
            if ((IsDataPin(wires[i].in) != 0) != dataIn) {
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
        if (dataIn) {
            mode = KnownMode(session, base, mode, port);
            if (!IsBidirMode(mode))
                continue;
        }
        const PhaseReadings readings = Walk(port, phase, mode, stop);
        if (readings.values.empty()) {
            report.stopped = true;
            break;
        }
        for (std::size_t k = 0; k < phaseWires.size(); ++k)
            report.wires[reportIndex[k]] = Judge(phaseWires[k], k, phase, phaseWires, readings);
        // A status wire's input tied to a data pin's input: with the data lines turned
        // to input, the status pin follows a control line that only the data wire carries.
        const std::size_t outputs = phase.outputs.size();
        for (std::size_t other : otherIndex) {
            const int input = wires[other].in;
            for (std::size_t k = 0; k < outputs; ++k) {
                if (readings.Level(AllLow(), input) == readings.Level(OnlyHigh(k), input)
                    && readings.Level(AllHigh(outputs), input) == readings.Level(OnlyLow(outputs, k), input))
                    continue;
                for (const auto& [shorted, to] : {std::pair{other, reportIndex[k]}, std::pair{reportIndex[k], other}}) {
                    WireResult& result = report.wires[shorted];
                    result.verdict = WireVerdict::Shorted;
                    result.shortedTo.push_back(wires[to]);
                }
            }
        }
    }
    port.Restore();
    return report;
}

WiringDiscovery DiscoverWiring(PortSession& session, PortAddress base, BidirMode mode, const StopRequest& stop)
{
    WiringDiscovery found;
    PortDriver port(session, base);
    for (bool dataIn : {false, true}) {
        Phase phase{dataIn, {}, {}, {}};
        if (dataIn) {
            mode = KnownMode(session, base, mode, port);
            if (!IsBidirMode(mode)) {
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
        const PhaseReadings r = Walk(port, phase, mode, stop);
        if (r.values.empty()) {
            found.stopped = true;
            break;
        }
        const std::size_t outputs = phase.outputs.size();
        for (int input : phase.inputs) {
            std::vector<int> followed;
            for (std::size_t k = 0; k < outputs; ++k) {
                if (r.Level(AllLow(), input) == 0 && r.Level(OnlyHigh(k), input) == 1
                    && r.Level(AllHigh(outputs), input) == 1 && r.Level(OnlyLow(outputs, k), input) == 0)
                    followed.push_back(phase.outputs[k]);
            }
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
    port.Restore();
    std::sort(found.wires.begin(), found.wires.end(),
              [](const PlugWire& a, const PlugWire& b) { return a.out < b.out; });
    return found;
}
