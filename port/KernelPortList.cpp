// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/KernelPortList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

// Small files only: the kernel's are a line each.
constexpr std::size_t MAX_FILE = 256;

// Returns false when the file cannot be opened or holds more than MAX_FILE bytes; one extra byte
// is read to tell those apart. text keeps whatever was read either way.
bool readSmallFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    char buffer[MAX_FILE + 1];
    file.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<std::size_t>(file.gcount()));
    return text.size() <= MAX_FILE;
}

// A plain decimal number, nothing else.
bool parseDecimal(const std::string& word, unsigned long& value)
{
    // The six-digit cap keeps strtoul far from overflow (at most 999999); whether the value is a
    // real address is checked later by portFits.
    if (word.empty() || word.size() > 6
        || !std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    value = std::strtoul(word.c_str(), nullptr, 10);
    return true;
}

// Makes file contents fit a one-line note: tabs, newlines and other unprintables become spaces,
// trailing spaces go, and anything past 40 characters is cut and marked "...".
std::string printable(std::string text)
{
    for (char& c : text) {
        if (!std::isprint(static_cast<unsigned char>(c)))
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

// "parport12" -> 12; -1 for anything else.
int portNumber(const char* name)
{
    const std::string text(name);
    // Size 7 is the bare prefix with no digits; above 10 means more than three digits, so atoi
    // never exceeds 999.
    if (!text.starts_with("parport") || text.size() == 7 || text.size() > 10)
        return -1;
    const std::string digits = text.substr(7);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return -1;
    return std::atoi(digits.c_str());
}

} // namespace

KernelPortList readKernelPortList(const std::string& dir)
{
    KernelPortList list;
    DIR* handle = opendir(dir.c_str());
    // A missing directory gives an empty list with no note.
    if (!handle)
        return list;
    std::vector<int> numbers;
    while (const dirent* item = readdir(handle)) {
        const int number = portNumber(item->d_name);
        if (number >= 0)
            numbers.push_back(number);
    }
    closedir(handle);
    // Sorting the numbers puts parport10 after parport2, rather than in readdir's order.
    std::sort(numbers.begin(), numbers.end());

    for (int number : numbers) {
        const std::string name = "parport" + std::to_string(number);
        const std::string where = dir + "/" + name + "/base-addr";
        std::string text;
        if (!readSmallFile(where, text)) {
            list.notes.push_back("skipping " + where + ": cannot be read, or too long");
            continue;
        }
        std::istringstream words(text);
        std::string baseWord, blockWord, extra;
        // "888\t1912\n" gives base 888, block 1912 and an empty extra. A single number leaves
        // blockWord empty, and a third word fills extra; both are rejected below.
        words >> baseWord >> blockWord >> extra;
        unsigned long base = 0, block = 0;
        if (!parseDecimal(baseWord, base) || !parseDecimal(blockWord, block) || !extra.empty()) {
            list.notes.push_back("skipping " + where + ": '" + printable(text)
                                 + "' is not two decimal numbers (base and ECP block)");
            continue;
        }
        // A block of 0 means no ECP block, so only a nonzero block is range-checked.
        if (!portFits(base) || (block != 0 && !portFits(block))) {
            list.notes.push_back("skipping " + where + ": '" + printable(text) + "' is outside the I/O space");
            continue;
        }
        PortEntry entry;
        entry.base = static_cast<PortAddress>(base);
        entry.ecpBlock = static_cast<PortAddress>(block);
        entry.origin = PortOrigin::KernelList;
        entry.kernelIndex = number;
        std::string modes;
        // modes is optional: when it is unreadable or too long, entry.modes keeps its default.
        if (readSmallFile(dir + "/" + name + "/modes", modes))
            entry.modes = printable(modes);
        // When two parportN report the same base, the one with the lowest N is kept, because
        // entries are visited in sorted order.
        const bool twice = std::any_of(list.ports.begin(), list.ports.end(),
                                       [&](const PortEntry& earlier) { return earlier.base == entry.base; });
        if (!twice)
            list.ports.push_back(entry);
    }
    return list;
}
