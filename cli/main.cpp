// keltavo-cli: the instrument's commands from a shell, for service work, scripts and the office.

#include <unistd.h>

#include <iostream>

#include "cli/run.h"

int main(int argc, char* argv[]) {
    const cli::Environment env{std::cout, std::cerr, isatty(STDERR_FILENO) == 1, nullptr};
    return cli::Main(argc, argv, env);
}
