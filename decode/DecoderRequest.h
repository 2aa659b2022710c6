// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecoderBackend.h"
#include "decode/DecoderInfo.h"

#include <string>
#include <utility>
#include <vector>

// A decoder as a person asks for it, in the form the decoder library's own command
// line uses, with pin numbers for channels:
//   DECODER:CHANNEL=PIN[:CHANNEL=PIN...][:OPTION=VALUE...][,DECODER[:OPTION=VALUE...]...]
// e.g. "spi:clk=2:mosi=3:cs=4:cpol=1" or "uart:rx=11:baudrate=9600"; a decoder after
// a comma reads what the one before it puts out.
struct DecoderRequest {
    struct Part {
        std::string decoder;
        std::vector<std::pair<std::string, std::string>> settings; // as typed, in order
    };
    std::string text; // as given
    std::vector<Part> stack;
};

// The request checked against what the library says: every decoder exists, every
// channel has a signal pin (1-17), every option a value of its kind.
struct DecoderPlan {
    std::string label;             // what its annotations are said to come from: "spi"
    std::vector<DecoderInfo> infos; // one per decoder of the stack
    std::vector<DecoderSetup> setups; // channels still as pin numbers
    std::vector<int> pins;          // the pins the first decoder reads, ascending
};

// Only the form; false with one line saying what is wrong.
bool parseDecoderRequest(const std::string& text, DecoderRequest& request, std::string& error);
// A decimal option's value, with a point whatever the locale; false when it is not one.
bool parseRealOption(const std::string& text, double& value);
// Against the library; false with one line.
bool planDecoder(DecoderBackend& backend, const DecoderRequest& request, DecoderPlan& plan, std::string& error);
// "uart", then "uart#2" for the second of the same name.
void labelPlans(std::vector<DecoderPlan>& plans);

// The decoders the library has, one paragraph each: its channels and options.
std::string describeDecoders(const std::vector<DecoderInfo>& infos);
std::string describeDecoder(const DecoderInfo& info);
