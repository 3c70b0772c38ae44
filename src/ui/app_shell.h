#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace AppShell {

// Names (which fix the application-data folder), version, locale, text scale and style; called
// once the application object exists and before the window is loaded.
void configure();

// Runs a task to its end in a nested event loop (the start-up preparation, the keychain's last
// writes at quit); the failure's text when it throws.
std::optional<QString> runToEnd(QCoro::Task<void> task);

// The window.
QUrl mainUrl();

} // namespace AppShell
