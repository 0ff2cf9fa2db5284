#pragma once
// Who else has a serial device open. TIOCEXCL and the lock keep out only those who open the port
// after us; a program that had it open first (a modem manager probing a new ttyACM, a terminal
// left running) takes the replies, and every command times out. Found in /proc/<pid>/fd, as far
// as this user may look: other users' processes are visible to root only.

#include <sys/types.h>

#include <string>
#include <vector>

namespace ports {

struct PortHolder {
    pid_t pid = 0;
    std::string command;  // /proc/<pid>/comm, e.g. "ModemManager"
};

// Processes other than this one with `devicePath` (followed through links, e.g. a ports/COMn
// entry) open, in pid order; empty when the path leads to nothing.
std::vector<PortHolder> ListPortHolders(const std::string& devicePath);

// "ModemManager (pid 812), minicom (pid 4021)"; "" for none.
std::string DescribeHolders(const std::vector<PortHolder>& holders);

}  // namespace ports
