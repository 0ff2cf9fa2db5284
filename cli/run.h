#pragma once
// keltavo-cli as a whole, and its one-shot instrument commands.

#include <ctime>
#include <ostream>

#include "cli/options.h"

namespace cli {

class FdOutputBuffer;

struct Environment {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;        // progress goes to err only then
    std::time_t (*clock)() = nullptr;  // saved files' time; nullptr: the system clock
    // Behind `out` when it is a descriptor: why a write failed, and whether its reader has gone.
    FdOutputBuffer* outBuffer = nullptr;
};

// The parsed command line: opens the port, runs the command, prints its outcome. Returns the
// exit status: 0 success, 1 the command failed (export interrupted: 130).
int Run(const Options& options, const Environment& env);

// The command line as given: 2 with the reason on err for bad usage, --help and --version here.
// Output that did not reach `out` makes it 1, said in one line on err.
int Main(int argc, const char* const* argv, const Environment& env);

}  // namespace cli
