// Port names as Config.ini and the port box give them: the number rule, the long device name
// and the resolution to a device path, which must never leave the ports folder except for the
// serial ports themselves and absolute paths given as such.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "device/port_names.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

std::string portsDir;

void RemovePortsDir() {
    for (const char* entry : {"/COM1", "/COM12", "/COM3"}) unlink((portsDir + entry).c_str());
    rmdir(portsDir.c_str());
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The n that the name asks for: "COMn" or "\\.\COMn", any case, n all digits; 0 otherwise.
long AskedNumber(const std::string& name) {
    std::string rest = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    if (rest.size() < 4) return 0;
    for (int i = 0; i < 3; ++i)
        rest[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[i])));
    if (rest.compare(0, 3, "com") != 0 || !AllDigits(rest.substr(3))) return 0;
    if (rest.size() > 12) return 0;  // longer than any port number the program can name
    return std::strtol(rest.c_str() + 3, nullptr, 10);
}

void CheckResolve(const std::string& name) {
    const std::string path = ports::Resolve(name);
    if (!name.empty() && name[0] == '/') {
        FUZZ_CHECK(path == name);
        return;
    }
    const long asked = AskedNumber(name);
    if (asked <= 0) {
        FUZZ_CHECK(path.empty());
        return;
    }
    const std::string entry = portsDir + "/COM" + std::to_string(asked);
    struct stat st {};
    if (lstat(entry.c_str(), &st) == 0) {
        FUZZ_CHECK(path == entry);
    } else {
        FUZZ_CHECK(path == "/dev/ttyS" + std::to_string(asked - 1));
    }
}

void CheckPortNumber(const std::string& name) {
    const long n = ports::PortNumber(name);
    if (name.size() <= 3) {
        FUZZ_CHECK(n == 0);
        return;
    }
    // atol as the C library has it, where it is defined; strtol clamps where atol is not.
    errno = 0;
    const long expected = std::strtol(name.c_str() + 3, nullptr, 10);
    FUZZ_CHECK(n == expected);
}

void CheckDeviceName(const std::string& name) {
    std::string device = "untouched";
    const bool accepted = ports::DeviceNameFor(name, &device);
    const std::string prefixed = "\\\\.\\" + name;
    const bool longForm = ports::PortNumber(name) >= 10;
    FUZZ_CHECK(accepted == (longForm ? prefixed.size() <= 9 : name.size() <= 9));
    if (!accepted) {
        FUZZ_CHECK(device == "untouched");
        return;
    }
    FUZZ_CHECK(device.size() <= 9);
    FUZZ_CHECK(device == (longForm ? prefixed : name));
}

}  // namespace

KELTAVO_FUZZ_INIT(port_names) {
    char dir[] = "/tmp/keltavo-fuzz-ports-XXXXXX";
    FUZZ_CHECK(mkdtemp(dir) != nullptr);
    portsDir = dir;
    // COM1 and COM12 exist; COM3 is a link to nothing, which still names the port.
    FUZZ_CHECK(symlink("/dev/null", (portsDir + "/COM1").c_str()) == 0);
    FUZZ_CHECK(symlink("/dev/null", (portsDir + "/COM12").c_str()) == 0);
    FUZZ_CHECK(symlink(("/nonexistent/" + portsDir).c_str(), (portsDir + "/COM3").c_str()) == 0);
    setenv("KELTAVO_PORTS_DIR", portsDir.c_str(), 1);
    std::atexit(RemovePortsDir);
}

KELTAVO_FUZZ_TARGET(port_names) {
    const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
    // Names reach the port as C strings; the pure rules also see the bytes past a NUL.
    const std::string cName(name.c_str());
    FUZZ_CHECK(ports::Folder() == portsDir);
    CheckPortNumber(cName);
    CheckDeviceName(name);
    CheckResolve(cName);
    CheckResolve(name);
    return 0;
}
