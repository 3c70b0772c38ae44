#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace AppShell {

// Names (which fix the application-data folder), version, locale, text scale and style; called
// once the application object exists and before the window is loaded.
void configure();

// Runs the start-up preparation to its end in a nested event loop; the failure's text when it
// throws.
std::optional<QString> waitForPreparation(QCoro::Task<void> preparation);

// The window.
QUrl mainUrl();

} // namespace AppShell
