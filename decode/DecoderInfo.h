// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// What the decoder library says about one of its protocol decoders: enough to
// check a user's channels and options, to list them, and to name annotations.
struct DecoderChannel {
    std::string id;   // "clk"
    std::string name; // "CLK"
    std::string description;
};

struct DecoderOption {
    enum class Kind { Text, Integer, Real };
    std::string id;
    std::string description;
    Kind kind = Kind::Text;
    std::string defaultValue;        // as text
    std::vector<std::string> values; // the values allowed; empty: any of its kind
};

struct DecoderRow {
    std::string id;
    std::string description;
    std::vector<int> classes; // indexes into DecoderInfo::classes
};

struct DecoderInfo {
    std::string id;       // "spi"
    std::string name;     // "SPI"
    std::string longName; // "Serial Peripheral Interface"
    std::string description;
    std::vector<std::string> inputs; // "logic" for a decoder that reads pins
    std::vector<DecoderChannel> channels;         // needed
    std::vector<DecoderChannel> optionalChannels; // may be left out
    std::vector<DecoderOption> options;
    std::vector<std::string> classes; // annotation class ids, in the library's order
    std::vector<DecoderRow> rows;

    bool readsPins() const;
    const DecoderChannel* channel(const std::string& id) const;
    const DecoderOption* option(const std::string& id) const;
    // The row a class belongs to; the class itself when no row takes it.
    std::string rowOf(int annotationClass) const;
};
