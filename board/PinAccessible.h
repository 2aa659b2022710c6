// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader is told about a pin disc: its name ("Pin 2, X step", set on the
// widget) and its level as the checked state and as its value, 0 or 1. An output pin is
// a toggle button that can be pressed, an input pin a read-only indicator.
QAccessibleInterface* pinAccessibleFactory(const QString& className, QObject* object);

// Installs the factory once per process.
void installPinAccessibility();
