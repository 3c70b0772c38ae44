#pragma once

#include "app_root.h"

#include <QStringList>

#include <memory>

class Notifier;

// `tallyvane check ...`: the check run without a window, for scripts and the daily timer.
namespace CommandLineCheck {

enum ExitStatus {
    Complete = 0,
    CannotStart = 1,
    BadArguments = 2,
    NotSignedIn = 3, // nobody signed in, or the service refused the token
    Incomplete = 4,  // a service failed; the partial result is still printed
};

// Whether the arguments are for the command line rather than the window: a command ("check",
// or a word mistaken for one), or a request for help or the version.
bool isFor(int argc, char **argv);

// Runs inside an existing QCoreApplication. Pieces left empty are the real ones, as for the
// window; `share` is always the run's own. No notifier: the desktop's.
int run(const QStringList &arguments, AppRoot::Pieces pieces = {},
        std::shared_ptr<Notifier> notifier = {});

} // namespace CommandLineCheck
