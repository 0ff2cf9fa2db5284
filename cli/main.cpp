// keltavo-cli: the instrument's commands from a shell, for service work, scripts and the office.

#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/qt_messages.h"
#include "cli/run.h"
#include "cli/standard_output.h"

int main(int argc, char* argv[]) {
    // A reader that goes away (`| head`) is a failed write, answered by finishing the files,
    // giving the port back and exit 1, not a death that leaves both undone.
    std::signal(SIGPIPE, SIG_IGN);
    cli::FilterQtMessages();
    cli::HoldClosedStandardDescriptors();
    cli::FdOutputBuffer buffer(STDOUT_FILENO);
    std::ostream out(&buffer);
    const cli::Environment env{out, std::cerr, isatty(STDERR_FILENO) == 1, nullptr, &buffer};
    return cli::Main(argc, argv, env);
}
