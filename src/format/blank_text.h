#pragma once

#include <QString>

// Whether a text holds anything but white space; a null text holds nothing.
bool isNotEmpty(const QString &text);
inline bool isEmpty(const QString &text) { return !isNotEmpty(text); }
