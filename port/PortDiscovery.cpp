// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PortDiscovery.h"

#include <algorithm>
#include <cstdio>

namespace {

// Direction bits of the control register: set, they turn the data lines into inputs.
constexpr std::uint8_t BIT5 = 0x20;
constexpr std::uint8_t BIT6 = 0x40;

// Uppercase with no prefix, e.g. 0x378 gives "378". Eight bytes hold the four digits a 16-bit
// address can need.
std::string hex(PortAddress address)
{
    char text[8];
    std::snprintf(text, sizeof text, "%X", unsigned(address));
    return text;
}

// A control register that reads back a direction bit: the data lines are inputs.
// An empty address reads 0xFF, which says nothing.
BidirMode directionInControl(std::uint8_t control, bool bit6Counts)
{
    // An empty address reads 0xFF, which has bit 5 set. It is checked first so that it is not
    // taken for a bidirectional port.
    if (control == 0xFF)
        return BIDIR_NONE;
    if (control & BIT5)
        return BIDIR_BIT5;
    // Bit 6 counts only when bit 5 is clear and the caller allows it. Control 0x4C gives
    // BIDIR_BIT6 during the probe but BIDIR_NONE for listed or named ports.
    if (bit6Counts && (control & (BIT5 | BIT6)) == BIT6)
        return BIDIR_BIT6;
    return BIDIR_NONE;
}

// One discovery's working state: the session it fills and the ports left out.
struct Discovery {
    // A reference: the session must outlive the Discovery, and all ports and notes go straight
    // into it.
    PortSession& session;
    std::vector<PortAddress> leftOut;

    std::uint8_t read(PortAddress address) { return session.read(address); }
    void write(PortAddress address, std::uint8_t value) { session.write(address, value); }

    // A base that is already in the session is dropped silently. A base the full session refuses
    // is remembered in leftOut for one note at the end.
    void add(const PortEntry& entry)
    {
        if (session.findPort(entry.base))
            return;
        if (!session.addPort(entry))
            leftOut.push_back(entry.base);
    }

    void probeCandidate(PortAddress address, const PortEntry* known);
    void addListed(PortEntry entry);
    void addNamed(PortEntry entry);
};

// Write 0x00 and 0xFF, reading each back at once. A rejected address keeps the
// last pattern written; an accepted one is listed and gets its data back. Lines
// turned to input fail the read-back: the control register then tells.
void Discovery::probeCandidate(PortAddress address, const PortEntry* known)
{
    // A kernel-listed entry at this address lends its other fields (ECP block, modes, index);
    // base, origin and path are always replaced by the probe's.
    PortEntry entry = known ? *known : PortEntry{};
    entry.base = address;
    entry.origin = PortOrigin::Probe;
    entry.path = session.sources().probePath;
    if (!known)
        entry.ecpBlock = defaultEcpBlock(address);

    // The data byte is read before the test patterns so it can be written back once the port is
    // accepted.
    const std::uint8_t saved = read(address);
    write(address, 0x00);
    bool passed = read(address) == 0x00;
    if (passed) {
        write(address, 0xFF);
        passed = read(address) == 0xFF;
    }
    // A failed read-back adds the address only if its control register shows a direction bit;
    // otherwise it is taken as no port and nothing is added.
    if (!passed) {
        entry.inputMode = directionInControl(read(static_cast<PortAddress>(address + CONTROL_REGISTER)), true);
        if (entry.inputMode != BIDIR_NONE)
            add(entry);
        return;
    }
    entry.inputMode = BIDIR_NONE;
    add(entry);
    write(address, saved);
}

const PortEntry* listed(const PortSources& sources, PortAddress base)
{
    for (const PortEntry& entry : sources.listed) {
        if (entry.base == base)
            return &entry;
    }
    return nullptr;
}

// A port known without the probe: one look at its control register, never a write.
void Discovery::addListed(PortEntry entry)
{
    if (session.findPort(entry.base) || session.portCount() >= MAX_PORTS) {
        add(entry); // a duplicate is dropped, an overflow noted
        return;
    }
    // Bit 6 is not trusted here (false), unlike in the probe, so only bit 5 marks a listed port's
    // data lines as inputs.
    entry.inputMode =
        directionInControl(read(static_cast<PortAddress>(entry.base + CONTROL_REGISTER)), false);
    add(entry);
}

// A port the user named: read all three registers, say so when nothing answers.
void Discovery::addNamed(PortEntry entry)
{
    if (session.findPort(entry.base) || session.portCount() >= MAX_PORTS) {
        add(entry);
        return;
    }
    const std::uint8_t data = read(static_cast<PortAddress>(entry.base + DATA_REGISTER));
    const std::uint8_t status = read(static_cast<PortAddress>(entry.base + STATUS_REGISTER));
    const std::uint8_t control = read(static_cast<PortAddress>(entry.base + CONTROL_REGISTER));
    // All three reading 0xFF only produces a note: a named port is still added, because the user
    // asked for it.
    if (data == 0xFF && status == 0xFF && control == 0xFF)
        session.discoveryNotes().push_back("nothing seems to answer at port " + hex(entry.base)
                          + " (its three registers read 0xFF); using it anyway");
    entry.inputMode = directionInControl(control, false);
    add(entry);
}

} // namespace

void discoverPorts(PortSession& session)
{
    // Ports and notes are both cleared, so each call starts from nothing and repeated discovery
    // does not pile up entries.
    session.clearPorts();
    Discovery discovery{session, {}};
    const PortSources& sources = session.sources();
    // Named ports replace the probe and the kernel's list entirely, so no test pattern is ever
    // written to a named port.
    if (!sources.named.empty()) {
        for (const PortEntry& entry : sources.named)
            discovery.addNamed(entry);
    } else {
        // The probe runs first, so a listed port at a standard address is entered with the probe's
        // result, and addListed later drops it as a duplicate.
        for (PortAddress candidate : PORT_CANDIDATES)
            discovery.probeCandidate(candidate, listed(sources, candidate));
        for (const PortEntry& entry : sources.listed)
            discovery.addListed(entry);
    }
    if (!discovery.leftOut.empty()) {
        std::string list;
        for (PortAddress base : discovery.leftOut)
            list += (list.empty() ? "" : ", ") + hex(base);
        session.discoveryNotes().push_back("more than " + std::to_string(MAX_PORTS) + " ports: using the first "
                                           + std::to_string(MAX_PORTS) + ", leaving out " + list);
    }
}

ReadOnlyPortChoice choosePortReadOnly(PortSession& session, const PortSources& sources)
{
    ReadOnlyPortChoice choice;
    // Named and listed ports are taken as given, the first of each, with no register read at all.
    if (!sources.named.empty()) {
        choice.found = true;
        choice.entry = sources.named.front();
        choice.how = "port " + describePort(choice.entry);
        return choice;
    }
    if (!sources.listed.empty()) {
        choice.found = true;
        choice.entry = sources.listed.front();
        choice.how = "port " + describePort(choice.entry);
        return choice;
    }
    for (PortAddress candidate : PORT_CANDIDATES) {
        bool answers = false;
        // One register other than 0xFF is enough: a candidate answers unless all three of its
        // registers read 0xFF.
        for (PortAddress offset : {DATA_REGISTER, STATUS_REGISTER, CONTROL_REGISTER}) {
            if (session.read(static_cast<PortAddress>(candidate + offset)) != 0xFF)
                answers = true;
        }
        if (answers) {
            choice.found = true;
            choice.entry.base = candidate;
            choice.entry.ecpBlock = defaultEcpBlock(candidate);
            choice.entry.origin = PortOrigin::Probe;
            choice.entry.path = sources.probePath;
            choice.how = "port " + hex(candidate) + " (the first standard address whose registers answer)";
            return choice;
        }
    }
    // found stays false and entry stays default; only how tells the caller what was tried.
    choice.how = "no port: none named with --port, none in the kernel's list, and the registers at 378, 278 "
                 "and 3BC all read 0xFF";
    return choice;
}

std::vector<IoWindow> portWindows(const PortSources& sources)
{
    std::vector<IoWindow> windows;
    // Each port needs its three registers from base, plus the ECR at ecpBlock + 2 when there is a
    // block. Base 0x378 with block 0x778 gives {0x378, 3} and {0x77A, 1}. Windows already present
    // are not added twice.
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
        // Takes the last listed entry with this base, so the probe's window uses that entry's ECP
        // block instead of the default.
        for (const PortEntry& entry : sources.listed)
            known = entry.base == candidate ? &entry : known;
        add(candidate, known ? known->ecpBlock : defaultEcpBlock(candidate));
    }
    // Listed ports come after the candidates, in the same order as in discoverPorts; those at a
    // candidate address only repeat windows already present.
    for (const PortEntry& entry : sources.listed)
        add(entry.base, entry.ecpBlock);
    return windows;
}
