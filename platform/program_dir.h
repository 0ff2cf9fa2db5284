#pragma once

#include <QString>

namespace platform {

// The directory of the running executable with its trailing '/', whatever the working directory.
QString ProgramDir();

// Tests run many copies of one executable at once; each gives the program a folder of its own.
// An empty text goes back to the executable's directory.
void SetProgramDirForTesting(const QString& dir);

// Config.ini beside the executable.
QString ConfigIniPath();

}  // namespace platform
