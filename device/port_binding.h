#pragma once
// Ties a port name of the program (COMn) to a device: the ports/COMn link that ports::Resolve
// follows, and the device to use on a first start when the configured name leads nowhere.

#include <optional>
#include <string>
#include <vector>

#include "device/port_discovery.h"

namespace ports {

// Makes <ports folder>/COMn lead to `target` ("/dev/serial/by-id/..." or a device path), made or
// replaced in one step (a link under a temporary name, renamed over the old entry), creating the
// folder when missing. `name`: "COMn" or "\\.\COMn", n >= 1. 1, or -1 with errno set (EINVAL for
// a name that is no COM name or a target that is not an absolute path).
int BindPort(const std::string& name, const std::string& target);
// The same for a listed device: to its by-id name when it has one.
int BindPort(const std::string& name, const SerialDevice& device);

// Whether `name` opens something that is there: the path it resolves to exists, and a ttyS
// node (present on every PC, with or without a UART) only when `present` lists it.
bool LeadsToDevice(const std::string& name, const std::vector<SerialDevice>& present,
                   const std::string& root = "/");

// The device to use for this run when `name` leads to no device and exactly one USB serial
// device is present; nothing otherwise, and never a guess among several.
std::optional<SerialDevice> FirstStartDevice(const std::string& name,
                                             const std::vector<SerialDevice>& present,
                                             const std::string& root = "/");

}  // namespace ports
