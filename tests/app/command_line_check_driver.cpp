// The command-line check as the program runs it, pointed at a stand-in on the address in
// CHECK_DRIVER_BASE_URL (the program itself only knows the address its build was given).
#include "command_line_check.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AppRoot::Pieces pieces;
    pieces.client.baseAddress = qEnvironmentVariable("CHECK_DRIVER_BASE_URL");
    return CommandLineCheck::run(QCoreApplication::arguments(), std::move(pieces));
}
