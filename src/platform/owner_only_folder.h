#pragma once

#include <QString>

// Creates `folder` and its missing parents, open to their owner only; true when it exists as a
// folder afterwards (also when another process made it meanwhile). The program's data folder
// holds a name, a phone number and an order history.
bool makeOwnerOnlyFolder(const QString &folder);
