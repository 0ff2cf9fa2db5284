#pragma once

#include <ostream>

#include "cli/options.h"

namespace cli {

// Opens the port as the program does (9600 baud, input purged), attaches it, runs the one command
// and prints its outcome. Returns the exit status: 0 when the command returned 1, else 1.
int Run(const Options& options, std::ostream& out);

}  // namespace cli
