#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader is told about a pin disc: its name ("Pin 2, X step", set on the
// widget) and its level, 0 or 1, as the value; an output pin can be pressed.
QAccessibleInterface* PinAccessibleFactory(const QString& className, QObject* object);

// Installs the factory once per process.
void InstallPinAccessibility();
