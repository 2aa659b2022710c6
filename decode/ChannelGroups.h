// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Channels a decoder takes each as optional, of which it still needs one at least
// (spi: miso or mosi; uart: rx or tx). The library says so only once decoding has
// begun; this says it while the request is being made.

// The group a decoder needs one of; empty when it has none.
std::vector<std::string> requiredOneOf(const std::string& decoder);
// False with one line when none of the decoder's group is among the channels given.
bool checkChannelGroups(const std::string& decoder, const std::vector<std::string>& givenChannels, std::string& error);
