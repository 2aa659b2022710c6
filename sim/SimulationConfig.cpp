// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulationConfig.h"

#include "text/LowerText.h"
#include "text/TrimText.h"
#include "sim/CodeSender.h"
#include "sim/PatternPlayer.h"
#include "text/ValueText.h"
#include "port/PortDiscovery.h"
#include "text/PrintableText.h"
#include "port/PortListText.h"

#include <algorithm>
#include <cctype>

namespace {

// Maps the names after the colon of a port entry to chip kinds; parseSimulatedPorts lowercases the
// text before matching.
struct KindName {
    std::string_view name;
    SimChipKind kind;
};
constexpr KindName KIND_NAMES[] = {
    {"spp", SimChipKind::OutputOnly},
    {"ps2", SimChipKind::Bit5Direction},
    {"bit6", SimChipKind::Bit6Direction},
    {"ecp", SimChipKind::Ecp},
};

// How often a simulated device changes its lines: a bare number is milliseconds.
constexpr TimeRule PERIOD_RULE{NS_PER_MS, false, ONE_HOUR_NS, "5ms", "a period"};
// Differs from PERIOD_RULE only in its two strings, so a bare bit time is milliseconds too.
constexpr TimeRule BIT_TIME_RULE{NS_PER_MS, false, ONE_HOUR_NS, "10us", "a bit time"};

// "+clock=PIN:PERIOD": a line the port leaves to the outside, flipped every period.
bool addClock(SimulatedPortSetup& setup, std::string_view value, std::string& error)
{
    // Without a colon the whole value is the pin, and the empty period is left for parseTimeText
    // to judge.
    const std::size_t colon = value.find(':');
    const std::string pinText(trimText(value.substr(0, colon)));
    const std::string_view period = colon == std::string_view::npos ? std::string_view{} : trimText(value.substr(colon + 1));
    // Digits only and at most two of them, so stoi can neither throw nor overflow; anything else
    // becomes pin 0 and is refused by the range test.
    const bool pinIsNumber = !pinText.empty() && pinText.size() <= 2
        && std::all_of(pinText.begin(), pinText.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int pin = pinIsNumber ? std::stoi(pinText) : 0;
    // Control lines are always driven by the port; grounds carry nothing.
    if (pin < 2 || pin > 15 || pin == 14) {
        error = QuotedText(pinText) + " is not a pin a clock can drive (2-13 or 15; write PIN:PERIOD such as 11:5ms)";
        return false;
    }
    const std::optional<std::int64_t> periodNs = parseTimeText(period, PERIOD_RULE);
    if (!periodNs) {
        error = timeRefusal(period, PERIOD_RULE);
        return false;
    }
    const SimulatedClockSetup clock{pin, *periodNs};
    // The duplicate check follows the period check, so a bad period is reported before a second
    // clock on the same pin.
    for (const SimulatedClockSetup& earlier : setup.clocks) {
        if (earlier.pin == pin) {
            error = "pin " + pinText + " has two clocks";
            return false;
        }
    }
    setup.clocks.push_back(clock);
    return true;
}

// What can be plugged into a simulated port, by the name after '+'. A device with a
// value is written "+name=value"; Apply returns false with a reason when the value is bad.
struct DeviceOption {
    std::string_view name;
    bool takesValue;
    // Receives the trimmed text after '=', which is empty for options that take no value. On
    // false, error holds the reason without the device name; applyDevices adds the name and entry.
    bool (*apply)(SimulatedPortSetup& setup, std::string_view value, std::string& error);
};

bool plugIn(SimulatedPortSetup& setup, const PlugProfile& profile, std::string& error)
{
    // Both +loopback and +plug come through here, so an entry gets at most one plug of either
    // form.
    if (setup.loopback) {
        error = "a port takes one plug";
        return false;
    }
    setup.loopback = true;
    // The wires are copied from the profile, and later faults are looked up in this port's own
    // list.
    setup.plugWires.assign(profile.wires.begin(), profile.wires.end());
    return true;
}

// "3-13", which must be a wire of the plug.
bool parseWire(const SimulatedPortSetup& setup, std::string_view text, PlugWire& wire, std::string& error)
{
    for (const PlugWire& candidate : setup.plugWires) {
        // Matches the trimmed text against each name exactly as wireName writes it, with no case
        // folding.
        if (wireName(candidate) == trimText(text)) {
            wire = candidate;
            return true;
        }
    }
    std::string wires;
    // The refusal lists every wire, separated by spaces.
    for (const PlugWire& candidate : setup.plugWires)
        wires.append(wires.empty() ? "" : " ").append(wireName(candidate));
    error = QuotedText(trimText(text)) + " is not a wire of this plug (its wires: " + wires + ")";
    return false;
}

struct FaultName {
    std::string_view name;
    WireFault kind;
};
constexpr FaultName FAULT_NAMES[] = {
    {"cut", WireFault::Cut},       {"stuck0", WireFault::Stuck0}, {"stuck1", WireFault::Stuck1},
    {"invert", WireFault::Invert}, {"short", WireFault::Short},
};

// "cut=3-13" or "short=3-13/4-12".
bool parseFault(SimulatedPortSetup& setup, std::string_view text, std::string& error)
{
    const std::size_t equals = text.find('=');
    // Only the fault name is folded to lower case; the wire text is matched as written.
    const std::string name = lowerText(trimText(text.substr(0, equals)));
    const auto known = std::find_if(std::begin(FAULT_NAMES), std::end(FAULT_NAMES),
                                    [&](const FaultName& fault) { return fault.name == name; });
    // A known name with no '=' after it gets the same refusal as an unknown name.
    if (known == std::end(FAULT_NAMES) || equals == std::string_view::npos) {
        error = "bad fault " + QuotedText(trimText(text))
                + " (use cut=, stuck0=, stuck1=, invert= with a wire like 3-13, or short=3-13/4-12)";
        return false;
    }
    std::string_view wires = text.substr(equals + 1);
    PlugFault fault{known->kind, {}, {}};
    const std::size_t slash = wires.find('/');
    // A short must have a slash and no other kind may have one, so both "cut=3-13/4-12" and
    // "short=3-13" are refused.
    if ((known->kind == WireFault::Short) != (slash != std::string_view::npos)) {
        error = known->kind == WireFault::Short ? "short= needs two wires, like short=3-13/4-12"
                                                : QuotedText(name + "=") + " takes one wire, like cut=3-13";
        return false;
    }
    // With no slash, substr(0, npos) passes the whole wire text.
    if (!parseWire(setup, wires.substr(0, slash), fault.wire, error))
        return false;
    if (slash != std::string_view::npos) {
        if (!parseWire(setup, wires.substr(slash + 1), fault.other, error))
            return false;
        // Uses PlugWire equality, so writing the same wire twice is refused.
        if (fault.other == fault.wire) {
            error = "a wire cannot be shorted to itself";
            return false;
        }
    }
    setup.plugFaults.push_back(fault);
    return true;
}

// "standard", or "extended:cut=16-10:short=17-11/14-12".
bool applyPlug(SimulatedPortSetup& setup, std::string_view value, std::string& error)
{
    // The plug name runs to the first colon, and each later colon starts a fault.
    const std::size_t colon = value.find(':');
    const std::string name = lowerText(trimText(value.substr(0, colon)));
    const PlugProfile* profile = findPlugProfile(name);
    if (!profile) {
        std::string names;
        for (const PlugProfile& known : plugProfiles())
            names.append(names.empty() ? "" : ", ").append(known.name);
        error = "unknown plug " + QuotedText(trimText(value.substr(0, colon))) + " (use " + names + ")";
        return false;
    }
    // The plug is taken before its faults, so parseWire searches this profile's wires.
    if (!plugIn(setup, *profile, error))
        return false;
    // With no colon, start is npos and no fault is read. For
    // "extended:cut=16-10:short=17-11/14-12" the segments are "cut=16-10" and "short=17-11/14-12".
    // A trailing colon hands parseFault an empty segment.
    std::size_t start = colon;
    while (start < value.size()) {
        const std::size_t next = std::min(value.find(':', start + 1), value.size());
        if (!parseFault(setup, value.substr(start + 1, next - start - 1), error))
            return false;
        start = next;
    }
    return true;
}

// "+codes=1,2,0x2A:10ms": the codes, each sent for the period and followed by 0.
bool addCodes(SimulatedPortSetup& setup, std::string_view value, std::string& error)
{
    // The last colon splits codes from period: for "1,2,0x2A:10ms" the list is "1,2,0x2A" and the
    // period "10ms".
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) {
        error = "write CODE,CODE,...:PERIOD, such as 1,2,3:10ms";
        return false;
    }
    SimulatedCodesSetup codes;
    const std::string_view list = value.substr(0, colon);
    std::size_t start = 0;
    // The loop runs once past the last comma, so the final item, or an empty one after a trailing
    // comma, also goes through parseByteText.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view item = trimText(list.substr(start, comma - start));
        const std::optional<std::uint8_t> code = parseByteText(item);
        if (!code) {
            error = byteRefusal(item, "a code");
            return false;
        }
        codes.codes.push_back(*code);
        start = comma + 1;
    }
    const std::string_view period = trimText(value.substr(colon + 1));
    const std::optional<std::int64_t> periodNs = parseTimeText(period, PERIOD_RULE);
    if (!periodNs) {
        error = timeRefusal(period, PERIOD_RULE);
        return false;
    }
    codes.periodNs = *periodNs;
    // This check comes after parsing, so a bad code or period is reported before a second sender.
    // An empty codes list marks a port with no sender, and buildSimulatedBus tests the same
    // condition.
    if (!setup.codes.codes.empty()) {
        error = "a port takes one code sender";
        return false;
    }
    setup.codes = codes;
    return true;
}

// "BYTE,BYTE,...:REST": the bytes, and what follows the last colon.
bool parseByteList(std::string_view value, std::vector<std::uint8_t>& bytes, std::string_view& rest, const char* form,
                   std::string& error)
{
    // As in addCodes, the last colon ends the list and everything after it becomes rest.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) {
        error = std::string("write ") + form;
        return false;
    }
    const std::string_view list = value.substr(0, colon);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view item = trimText(list.substr(start, comma - start));
        const std::optional<std::uint8_t> byte = parseByteText(item);
        if (!byte) {
            error = "'" + std::string(item) + "' is not a byte (0-255, such as 42, 0x2A or 0b101010)";
            return false;
        }
        // Bytes are appended to whatever the caller's vector already holds.
        bytes.push_back(*byte);
        start = comma + 1;
    }
    // rest is trimmed but not checked; each caller parses it in its own way.
    rest = trimText(value.substr(colon + 1));
    return true;
}

// Pins a stream device drives must be free of every other device of the port.
bool streamPinsFree(const SimulatedPortSetup& setup, const SimulatedStreamSetup& stream, std::string& error)
{
    // SPI takes three fixed pins and the UART one, by the kind of the stream.
    const std::vector<int> pins = stream.kind == SimulatedStreamSetup::Kind::Spi
                                      ? std::vector<int>{SIMULATED_SPI_CLK_PIN, SIMULATED_SPI_MOSI_PIN, SIMULATED_SPI_CS_PIN}
                                      : std::vector<int>{SIMULATED_UART_PIN};
    // A port takes one stream of each kind, whatever its bytes.
    for (const SimulatedStreamSetup& earlier : setup.streams) {
        if (earlier.kind == stream.kind) {
            error = "a port takes one such device";
            return false;
        }
    }
    // Only clocks are compared against the stream's pins.
    for (const SimulatedClockSetup& clock : setup.clocks) {
        if (std::find(pins.begin(), pins.end(), clock.pin) != pins.end()) {
            error = "pin " + std::to_string(clock.pin) + " has a clock already";
            return false;
        }
    }
    return true;
}

// "+spi=0xAC,0x53:10us": the bytes on pin 12, a bit every 10 us.
bool addSpi(SimulatedPortSetup& setup, std::string_view value, std::string& error)
{
    SimulatedStreamSetup stream;
    std::string_view rest;
    if (!parseByteList(value, stream.bytes, rest, "BYTE,BYTE,...:BITTIME, such as 0xAC,0x53:10us", error))
        return false;
    const std::optional<std::int64_t> bitNs = parseTimeText(rest, BIT_TIME_RULE);
    // A parsed bit time under 2 ns gets the same refusal as text that does not parse.
    if (!bitNs || *bitNs < 2) {
        error = timeRefusal(rest, BIT_TIME_RULE);
        return false;
    }
    stream.bitNs = *bitNs;
    // The pin check follows the value checks, so a bad value is reported first.
    if (!streamPinsFree(setup, stream, error))
        return false;
    setup.streams.push_back(stream);
    return true;
}

// "+uart=72,105:9600": the bytes on pin 15 at 9600 baud, 8N1.
bool addUart(SimulatedPortSetup& setup, std::string_view value, std::string& error)
{
    SimulatedStreamSetup stream;
    // The kind is set before streamPinsFree runs, because that function picks the pins and the
    // duplicate test by kind.
    stream.kind = SimulatedStreamSetup::Kind::Uart;
    std::string_view rest;
    if (!parseByteList(value, stream.bytes, rest, "BYTE,BYTE,...:BAUD, such as 72,105:9600", error))
        return false;
    const std::size_t digits = rest.find_first_not_of("0123456789");
    // Digits only and at most eight of them, so stoi cannot overflow. The assignment inside the
    // condition stores the baud before the range test, which allows 1 to 10,000,000.
    if (rest.empty() || digits != std::string_view::npos || rest.size() > 8
        || (stream.baud = std::stoi(std::string(rest))) < 1 || stream.baud > 10'000'000) {
        error = "bad baud rate '" + std::string(rest) + "' (1 to 10000000, such as 9600)";
        return false;
    }
    if (!streamPinsFree(setup, stream, error))
        return false;
    setup.streams.push_back(stream);
    return true;
}

constexpr DeviceOption DEVICE_OPTIONS[] = {
    {"loopback", false,
     [](SimulatedPortSetup& setup, std::string_view, std::string& error) {
         // Same as +plug=standard with no faults.
         return plugIn(setup, *findPlugProfile("standard"), error);
     }},
    {"clock", true, addClock},
    {"plug", true, applyPlug},
    {"codes", true, addCodes},
    {"spi", true, addSpi},
    {"uart", true, addUart},
    {"input", false,
     [](SimulatedPortSetup& setup, std::string_view, std::string&) {
         // This only sets the flag; buildSimulatedBus turns it into register writes after
         // attaching the devices.
         setup.input = true;
         return true;
     }},
};

std::string knownDeviceNames()
{
    // Lists the names in table order, comma-separated, for the unknown-device refusal.
    std::string names;
    for (const DeviceOption& option : DEVICE_OPTIONS)
        names.append(names.empty() ? "" : ", ").append(option.name);
    return names;
}

// "+a+b=1" after the address: each device in turn, in the order given.
bool applyDevices(SimulatedPortSetup& setup, std::string_view devices, const std::string& quoted,
                  std::string& error)
{
    std::size_t start = 0;
    while (start <= devices.size()) {
        // Each '+' ends a device, so "a+b=1" yields "a" and "b=1". The loop runs past the end, so
        // a trailing '+' leaves an empty name, which is refused as unknown.
        const std::size_t plus = std::min(devices.find('+', start), devices.size());
        const std::string_view device = trimText(devices.substr(start, plus - start));
        // The first '=' splits name from value, so a plug value keeps its own '=' signs, as in
        // plug=extended:cut=16-10.
        const std::size_t equals = device.find('=');
        const std::string name = lowerText(trimText(device.substr(0, equals)));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : trimText(device.substr(equals + 1));
        const auto known = std::find_if(std::begin(DEVICE_OPTIONS), std::end(DEVICE_OPTIONS),
                                        [&](const DeviceOption& option) { return option.name == name; });
        if (known == std::end(DEVICE_OPTIONS)) {
            error = "unknown device " + QuotedText(device) + " in " + quoted + " (known: " + knownDeviceNames()
                    + ")";
            return false;
        }
        // Whether a value was written must match the option, so both +clock alone and +input=1 are
        // refused.
        if (known->takesValue != (equals != std::string_view::npos)) {
            error = "device " + QuotedText(name) + " in " + quoted
                    + (known->takesValue ? " needs a value (+" + name + "=...)" : " takes no value");
            return false;
        }
        if (!known->apply(setup, value, error)) {
            // The device's own reason is prefixed with its name and the quoted entry.
            error = "device " + QuotedText(name) + " in " + quoted + ": " + error;
            return false;
        }
        start = plus + 1;
    }
    return true;
}

// The comma that ends the port entry starting at start: the commas of a code list
// ("+codes=1,2,3:10ms", "+spi=", "+uart=") belong to it, up to the colon before its period.
std::size_t nextPortComma(std::string_view text, std::size_t start)
{
    constexpr std::string_view LISTS[] = {"+codes=", "+spi=", "+uart="};
    // Set by a +codes=, +spi= or +uart= prefix in any case, and cleared by the next colon or '+'.
    // Only commas outside such a list end the entry.
    bool inCodes = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        // For "0x378+codes=1,2:10ms,0x278" the comma in 1,2 is skipped and the one after 10ms is
        // returned.
        if (text[i] == '+' && std::any_of(std::begin(LISTS), std::end(LISTS), [&](std::string_view list) {
                return lowerText(text.substr(i, list.size())) == list;
            }))
            inCodes = true;
        else if (text[i] == ':' || text[i] == '+')
            inCodes = false;
        else if (text[i] == ',' && !inCodes)
            return i;
    }
    // With no ending comma, the entry runs to the end of the text.
    return text.size();
}

SimulatedPortList fail(std::string message)
{
    return SimulatedPortList::failure(std::move(message));
}

} // namespace

SimulatedPortList parseSimulatedPorts(std::string_view text)
{
    text = trimText(text);
    // "none" in any case is a successful empty list; empty text fails instead.
    if (lowerText(text) == "none")
        return std::vector<SimulatedPortSetup>{};
    if (text.empty())
        return fail("no simulated port given (use ADDRESS[/ECPBLOCK][:KIND][+DEVICE], or none)");

    std::vector<SimulatedPortSetup> result;
    std::size_t start = 0;
    // As in the other lists, the loop runs past the last comma, so a trailing comma gives an empty
    // entry and fails.
    while (start <= text.size()) {
        const std::size_t comma = nextPortComma(text, start);
        const std::string_view item = trimText(text.substr(start, comma - start));
        const std::string quoted = QuotedText(item);
        if (item.empty())
            return fail("empty entry in the simulated port list");

        // ADDRESS[:KIND] first, then any number of +DEVICE or +DEVICE=VALUE.
        std::string_view rest = item;
        // Each entry starts at base 0 with the ps2 kind until its text says otherwise.
        SimulatedPortSetup setup{0, SimChipKind::Bit5Direction, false};
        std::string deviceError;
        // Devices are split off at the first '+' and applied first, so their errors come before
        // those of the kind or address. A ':' inside a device value is therefore never taken for
        // the kind.
        if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
            if (!applyDevices(setup, rest.substr(plus + 1), quoted, deviceError))
                return fail(deviceError);
            rest = rest.substr(0, plus);
        }
        // The kind follows the first colon of what is left.
        if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
            const std::string name = lowerText(trimText(rest.substr(colon + 1)));
            const auto known = std::find_if(std::begin(KIND_NAMES), std::end(KIND_NAMES),
                                            [&](const KindName& k) { return k.name == name; });
            if (known == std::end(KIND_NAMES))
                return fail("unknown port kind " + QuotedText(trimText(rest.substr(colon + 1))) + " in " + quoted
                            + " (use spp, ps2, bit6 or ecp)");
            setup.kind = known->kind;
            rest = rest.substr(0, colon);
        }
        const Result<PortAddressText> address = parsePortAddressText(rest);
        if (!address)
            return fail(address.error() + " in " + quoted);
        setup.base = address->base;
        // The ECP block is taken from the parsed address only when the text has a '/'.
        if (rest.find('/') != std::string_view::npos)
            setup.ecpBlock = address->ecpBlock;
        // Each entry is checked against all the entries before it, with default ECP blocks filled
        // in, so the first overlap in list order is reported.
        const std::vector<PortEntry> earlier = simulatedPortEntries(result);
        const std::vector<PortEntry> added = simulatedPortEntries({setup});
        if (const std::string overlap = overlapError(earlier, added.front()); !overlap.empty())
            return fail(overlap + " (" + QuotedText(trimText(rest)) + ")");
        result.push_back(setup);
        start = comma + 1;
    }
    return result;
}

void buildSimulatedBus(SimulatedBus& bus, const std::vector<SimulatedPortSetup>& ports,
                       const ClockDevice::Clock& clock)
{
    for (const SimulatedPortSetup& port : ports) {
        // Each entry gets one chip, then its devices in a fixed order: plug, clocks, code sender,
        // streams. On shared lines a later device overrides an earlier one in lineLevels.
        SimulatedChip& chip = bus.addChip(port.base, port.kind, port.ecpBlock);
        if (port.loopback)
            chip.attach(std::make_shared<LoopbackPlug>(port.plugWires, port.plugFaults));
        for (const SimulatedClockSetup& wave : port.clocks)
            chip.attach(std::make_shared<ClockDevice>(wave.pin, wave.periodNs, clock));
        if (!port.codes.codes.empty())
            chip.attach(std::make_shared<CodeSender>(port.codes.codes, port.codes.periodNs, clock));
        for (const SimulatedStreamSetup& stream : port.streams) {
            if (stream.kind == SimulatedStreamSetup::Kind::Spi)
                chip.attach(std::make_shared<PatternPlayer>(PatternPlayer::spi(stream.bytes, stream.bitNs,
                                                                               SIMULATED_SPI_CLK_PIN, SIMULATED_SPI_MOSI_PIN,
                                                                               SIMULATED_SPI_CS_PIN, clock)));
            else
                chip.attach(std::make_shared<PatternPlayer>(PatternPlayer::uart(stream.bytes, stream.baud,
                                                                                SIMULATED_UART_PIN, clock)));
        }
        if (port.input) {
            // The direction bit as the kind has it; an ECP chip also in the mode
            // where that bit counts.
            chip.write(CONTROL_REGISTER, port.kind == SimChipKind::Bit6Direction ? 0x4C : 0x2C);
            if (port.kind == SimChipKind::Ecp)
                chip.writeEcr(0x34);
        }
    }
}

std::vector<PortEntry> simulatedPortEntries(const std::vector<SimulatedPortSetup>& ports)
{
    std::vector<PortEntry> entries;
    for (const SimulatedPortSetup& port : ports) {
        PortEntry entry;
        entry.base = port.base;
        // An ECP block of 0 is replaced by the base's default block, so overlap checks always see
        // a block.
        entry.ecpBlock = port.ecpBlock ? port.ecpBlock : defaultEcpBlock(port.base);
        entry.origin = PortOrigin::Simulation;
        entry.path = PortPath::Simulated;
        entries.push_back(entry);
    }
    return entries;
}
