#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader learns of each item of the window, as Qt Quick reports it, with the state
// this Qt leaves out: an item that is not enabled (a greyed switch, "Check" with no service
// ticked) is reported disabled, not focusable, and with no action to take.
namespace ControlAccessible {

// Puts the wrapping in front of Qt Quick's own reports; once, before the window is made.
void install();

// The factory `install` puts in place, for a test to ask directly.
QAccessibleInterface *create(const QString &className, QObject *object);

} // namespace ControlAccessible
