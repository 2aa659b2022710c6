// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A card's port at an address of its own (as a PCI card's firmware would place it):
// named with --port, then listed by the kernel's parport_pc, each time driven
// directly as the user sudo started the program for.

#include "port/PortAccess.h"

void CardNamedByHand(PortAddress base);
// Needs parport and parport_pc in /modules; loads them.
void CardListedByKernel(PortAddress base);
