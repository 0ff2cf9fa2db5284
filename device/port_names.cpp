/*
 * Turns Windows-style port names into device paths and into the name to show. ComNumber accepts
 * only a complete COM name and feeds Resolve; PortNumber reads leniently and decides in
 * DeviceNameFor and ChosenName whether the long form applies. Resolve takes either form, since
 * ComNumber strips the prefix that DeviceNameFor adds.
 */
#include "device/port_names.h"

#include "paths/layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace ports {

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= s.size()) return false;
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

long ComNumber(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) rest = rest.substr(4);
    // Twelve characters leave at most nine digits, so n cannot overflow even a 32-bit long.
    if (!StartsWithNoCase(rest, "com") || rest.size() == 3 || rest.size() > 12) return 0;
    long n = 0;
    for (size_t i = 3; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return 0;
        n = n * 10 + (rest[i] - '0');
    }
    return n;
}

long PortNumber(const std::string& name) {
    size_t i = 3;
    if (name.size() <= i) return 0;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    long n = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
        // atol's overflow is undefined; clamp instead, such a name is far too long anyway.
        if (n > (LONG_MAX - 9) / 10) return negative ? LONG_MIN : LONG_MAX;
        n = n * 10 + (name[i] - '0');
    }
    return negative ? -n : n;
}

bool DeviceNameFor(const std::string& name, std::string* deviceName) {
    constexpr size_t kLongest = 9;
    if (name.size() > kLongest) return false;
    // A name already in long form passes unchanged: its fourth character is a backslash, so
    // PortNumber gives 0.
    if (PortNumber(name) >= 10) {
        const std::string prefixed = "\\\\.\\" + name;
        // COM12 grows to exactly nine characters and fits; COM100 would need ten and is refused,
        // with *deviceName left untouched.
        if (prefixed.size() > kLongest) return false;
        *deviceName = prefixed;
    } else {
        *deviceName = name;
    }
    return true;
}

std::string ChosenName(const std::string& deviceName) {
    static const std::string kPrefix = "\\\\.\\";
    if (deviceName.rfind(kPrefix, 0) != 0) return deviceName;
    const std::string name = deviceName.substr(kPrefix.size());
    // Below 10 the prefix stays, because DeviceNameFor did not add it.
    return PortNumber(name) >= 10 ? name : deviceName;
}

std::string ExecutableDir() {
    return paths::ExecutableDir();
}

std::string Folder() {
    return paths::PortsFolder();
}

std::string Resolve(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const long n = ComNumber(name);
    if (n <= 0) return std::string();
    const std::string entry = Folder() + "/COM" + std::to_string(n);
    struct stat st {};
    // lstat does not follow links, so a COMn link whose device is unplugged is still returned
    // instead of falling through to a ttyS node.
    if (lstat(entry.c_str(), &st) == 0) return entry;
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace ports
