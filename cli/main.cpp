// keltavo-cli: one instrument command from a shell, for service work and scripts.

#include <cstring>
#include <iostream>

#include "cli/options.h"
#include "cli/run.h"

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "keltavo-cli " KELTAVO_VERSION "\n";
        return 0;
    }
    cli::Options options;
    std::string error;
    if (!cli::Parse(argc, argv, &options, &error)) {
        std::cerr << "keltavo-cli: " << error << "\n"
                  << "(keltavo-cli --help lists the commands)\n";
        return 2;
    }
    if (options.help) {
        std::cout << cli::Usage();
        return 0;
    }
    return cli::Run(options, std::cout);
}
