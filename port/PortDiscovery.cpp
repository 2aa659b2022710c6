#include "port/PortDiscovery.h"

#include <algorithm>
#include <cstdio>

// Storage of the table, in PortTable.cpp.
PortAddress* PortTableBases();
void ClearPortEntries();
bool AppendPortEntry(const PortEntry& entry);

namespace {

constexpr std::uint8_t BIT5 = 0x20;
constexpr std::uint8_t BIT6 = 0x40;

PortSources s_sources;
std::vector<std::string> s_notes;
std::vector<PortAddress> s_leftOut;

std::string Hex(PortAddress address)
{
    char text[8];
    std::snprintf(text, sizeof text, "%X", unsigned(address));
    return text;
}

// A control register that reads back a direction bit: the data lines are inputs.
// An empty address reads 0xFF, which says nothing.
BidirMode DirectionInControl(std::uint8_t control, bool bit6Counts)
{
    if (control == 0xFF)
        return BIDIR_NONE;
    if (control & BIT5)
        return BIDIR_BIT5;
    if (bit6Counts && (control & (BIT5 | BIT6)) == BIT6)
        return BIDIR_BIT6;
    return BIDIR_NONE;
}

void Add(const PortEntry& entry)
{
    if (FindPortEntry(entry.base))
        return;
    if (!AppendPortEntry(entry)) {
        s_leftOut.push_back(entry.base);
        return;
    }
    g_portCount = static_cast<std::uint8_t>(PortEntryCount());
}

// Write 0x00 and 0xFF, reading each back at once. A rejected address keeps the
// last pattern written; an accepted one is listed and gets its data back. Lines
// turned to input fail the read-back: the control register then tells.
void ProbeCandidate(PortAddress address, const PortEntry* known)
{
    PortEntry entry = known ? *known : PortEntry{};
    entry.base = address;
    entry.origin = PortOrigin::Probe;
    entry.path = s_sources.probePath;
    if (!known)
        entry.ecpBlock = DefaultEcpBlock(address);

    const std::uint8_t saved = ReadPortByte(address);
    WritePortByte(address, 0x00);
    bool passed = ReadPortByte(address) == 0x00;
    if (passed) {
        WritePortByte(address, 0xFF);
        passed = ReadPortByte(address) == 0xFF;
    }
    if (!passed) {
        entry.inputMode = DirectionInControl(ReadPortByte(static_cast<PortAddress>(address + CONTROL_REGISTER)), true);
        if (entry.inputMode != BIDIR_NONE)
            Add(entry);
        return;
    }
    entry.inputMode = BIDIR_NONE;
    Add(entry);
    WritePortByte(address, saved);
}

const PortEntry* Listed(PortAddress base)
{
    for (const PortEntry& entry : s_sources.listed) {
        if (entry.base == base)
            return &entry;
    }
    return nullptr;
}

// A port known without the probe: one look at its control register, never a write.
void AddListed(PortEntry entry)
{
    if (FindPortEntry(entry.base) || PortEntryCount() >= MAX_PORTS) {
        Add(entry); // a duplicate is dropped, an overflow noted
        return;
    }
    entry.inputMode =
        DirectionInControl(ReadPortByte(static_cast<PortAddress>(entry.base + CONTROL_REGISTER)), false);
    Add(entry);
}

// A port the user named: read all three registers, say so when nothing answers.
void AddNamed(PortEntry entry)
{
    if (FindPortEntry(entry.base) || PortEntryCount() >= MAX_PORTS) {
        Add(entry);
        return;
    }
    const std::uint8_t data = ReadPortByte(static_cast<PortAddress>(entry.base + DATA_REGISTER));
    const std::uint8_t status = ReadPortByte(static_cast<PortAddress>(entry.base + STATUS_REGISTER));
    const std::uint8_t control = ReadPortByte(static_cast<PortAddress>(entry.base + CONTROL_REGISTER));
    if (data == 0xFF && status == 0xFF && control == 0xFF)
        s_notes.push_back("nothing seems to answer at port " + Hex(entry.base)
                          + " (its three registers read 0xFF); using it anyway");
    entry.inputMode = DirectionInControl(control, false);
    Add(entry);
}

} // namespace

void SetPortSources(PortSources sources)
{
    s_sources = std::move(sources);
}

const PortSources& CurrentPortSources()
{
    return s_sources;
}

const std::vector<std::string>& DiscoveryNotes()
{
    return s_notes;
}

void DiscoverPorts()
{
    g_portList = PortTableBases();
    g_portCount = 0;
    ClearPortEntries();
    s_notes.clear();
    s_leftOut.clear();
    if (!s_sources.named.empty()) {
        for (const PortEntry& entry : s_sources.named)
            AddNamed(entry);
    } else {
        for (PortAddress candidate : PORT_CANDIDATES)
            ProbeCandidate(candidate, Listed(candidate));
        for (const PortEntry& entry : s_sources.listed)
            AddListed(entry);
    }
    if (!s_leftOut.empty()) {
        std::string list;
        for (PortAddress base : s_leftOut)
            list += (list.empty() ? "" : ", ") + Hex(base);
        s_notes.push_back("more than " + std::to_string(MAX_PORTS) + " ports: using the first "
                          + std::to_string(MAX_PORTS) + ", leaving out " + list);
    }
}

void ResetPortState()
{
    g_portList = nullptr;
    g_portCount = 0;
    g_portBase = 0;
    g_dataShadow = 0;
    g_statusShadow = 0;
    g_controlShadow = 0;
    ClearPortEntries();
    s_notes.clear();
    s_sources = {};
}

ReadOnlyPortChoice ChoosePortReadOnly(const PortSources& sources)
{
    ReadOnlyPortChoice choice;
    if (!sources.named.empty()) {
        choice.found = true;
        choice.entry = sources.named.front();
        choice.how = "port " + DescribePort(choice.entry);
        return choice;
    }
    if (!sources.listed.empty()) {
        choice.found = true;
        choice.entry = sources.listed.front();
        choice.how = "port " + DescribePort(choice.entry);
        return choice;
    }
    for (PortAddress candidate : PORT_CANDIDATES) {
        bool answers = false;
        for (PortAddress offset : {DATA_REGISTER, STATUS_REGISTER, CONTROL_REGISTER}) {
            if (ReadPortByte(static_cast<PortAddress>(candidate + offset)) != 0xFF)
                answers = true;
        }
        if (answers) {
            choice.found = true;
            choice.entry.base = candidate;
            choice.entry.ecpBlock = DefaultEcpBlock(candidate);
            choice.entry.origin = PortOrigin::Probe;
            choice.how = "port " + Hex(candidate) + " (the first standard address whose registers answer)";
            return choice;
        }
    }
    choice.how = "no port: none named with --port, none in the kernel's list, and the registers at 378, 278 "
                 "and 3BC all read 0xFF";
    return choice;
}

std::vector<IoWindow> PortWindows(const PortSources& sources)
{
    std::vector<IoWindow> windows;
    auto add = [&windows](PortAddress base, PortAddress ecpBlock) {
        const IoWindow registers{base, 3};
        if (std::find(windows.begin(), windows.end(), registers) == windows.end())
            windows.push_back(registers);
        if (ecpBlock != 0) {
            const IoWindow ecr{static_cast<PortAddress>(ecpBlock + 2), 1};
            if (std::find(windows.begin(), windows.end(), ecr) == windows.end())
                windows.push_back(ecr);
        }
    };
    if (!sources.named.empty()) {
        for (const PortEntry& entry : sources.named)
            add(entry.base, entry.ecpBlock);
        return windows;
    }
    for (PortAddress candidate : PORT_CANDIDATES) {
        const PortEntry* known = nullptr;
        for (const PortEntry& entry : sources.listed)
            known = entry.base == candidate ? &entry : known;
        add(candidate, known ? known->ecpBlock : DefaultEcpBlock(candidate));
    }
    for (const PortEntry& entry : sources.listed)
        add(entry.base, entry.ecpBlock);
    return windows;
}
