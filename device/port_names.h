#pragma once
// The program keeps Windows port names (COM1 .. COM20, \\.\COM12); here they name devices.
//
//   COMn, \\.\COMn (any case) -> <ports folder>/COMn when that entry exists, else /dev/ttyS<n-1>
//   /anything                 -> the path as it stands
//   anything else             -> itself (it will not open)
//
// The ports folder is $KELTAVO_PORTS_DIR when set, otherwise where the program's layout keeps it
// (paths/layout.h): ports/ beside a portable executable, ~/.config/keltavo/ports when installed.

#include <string>

namespace ports {

// Folder that holds the COMn links.
std::string Folder();

// The n of "COMn" / "\\.\COMn" (any case, digits only); 0 when the name is no COM name.
long ComNumber(const std::string& name);

// The device path that a port name opens.
std::string Resolve(const std::string& name);

// The number that starts at the fourth character of a port name, read as atol reads it
// (blanks, a sign, digits); 0 when there is none. The first three characters are not examined.
long PortNumber(const std::string& name);

// The device name a port name is opened with: from port 10 on, "\\.\" + name ("COM12" gives
// "\\.\COM12"); below 10 the name itself. false when the name or its long form exceeds the
// nine characters the program accepts: such a name is treated like a port that cannot be opened.
bool DeviceNameFor(const std::string& name, std::string* deviceName);

// The name the operator chose, for showing: a device name without the "\\.\" that
// DeviceNameFor puts in front of ports from 10 on; any other name as it is.
std::string ChosenName(const std::string& deviceName);

// The directory of the running executable, with its trailing '/'.
std::string ExecutableDir();

}  // namespace ports
