#pragma once
// keltavo-cli run in this process, as from a shell: its words, its exit status, what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"

struct CliOutcome {
    int exit = -1;
    std::string out;
    std::string err;
};

inline CliOutcome RunCli(const std::vector<std::string>& words, bool errIsTerminal = false,
                         std::time_t (*clock)() = nullptr) {
    std::vector<const char*> argv = {"keltavo-cli"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    std::ostringstream out, err;
    CliOutcome outcome;
    outcome.exit = cli::Main(static_cast<int>(argv.size()), argv.data(),
                             cli::Environment{out, err, errIsTerminal, clock});
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}
