/*
 * Lists the serial devices below a root folder and tells when that list may have changed.
 * ListSerialDevices first maps device names to their by-id links, then goes through /dev, leaves
 * out what is no serial device, and describes USB devices from sysfs or, failing that, from the
 * link's name. PortWatcher keeps inotify watches on the same folders; Changed empties the event
 * queue and says only that something happened, so the details take a new listing. Paths are looked
 * up below the root but stored without it.
 */
#include "device/port_discovery.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>

namespace ports {

namespace {

constexpr const char* kById = "/dev/serial/by-id";

// Joins plain text, so path must begin with a slash: "/tmp/fake/" and "/dev" give "/tmp/fake/dev".
std::string Under(const std::string& root, const std::string& path) {
    if (root.empty() || root == "/") return path;
    return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened looks the same as an empty one, which suits by-id: it is
    // absent when no device has a link.
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    // readdir promises no order; ListSerialDevices relies on this sort to keep the first by-id
    // link of a device.
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows links, so a dangling link counts as absent. Plain files pass as well as device
// nodes; folders do not.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A sysfs attribute's first line, cut short; what a USB device reports of itself is shown to
// the operator, so anything but printable text is dropped.
std::string Attribute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    std::string clean;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, as UTF-8 text needs.
        if (u >= 0x20 && u != 0x7F) clean += c;
        if (clean.size() >= 80) break;
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    while (!clean.empty() && clean.front() == ' ') clean.erase(0, 1);
    return clean;
}

// "ttyUSB12" -> ("ttyUSB", 12, true); false for names that are not a prefix and digits.
bool SplitName(const std::string& name, std::string* prefix, long* number) {
    size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
    // No digits at the end, or more than six, is a mismatch. The outputs are then left untouched,
    // so callers set them beforehand.
    if (i == name.size() || name.size() - i > 6) return false;
    *prefix = name.substr(0, i);
    *number = std::strtol(name.c_str() + i, nullptr, 10);
    return true;
}

// The serial8250 driver registers its ttyS nodes whether or not a UART answers there; those
// without one report type 0 (PORT_UNKNOWN). Without a type file, a bound driver other than the
// placeholder platform device counts.
bool HasUart(const std::string& root, const std::string& name) {
    const std::string sys = Under(root, "/sys/class/tty/" + name);
    const std::string type = Attribute(sys + "/type");
    // A readable type decides alone: "0" means no UART, "4" means there is one.
    if (!type.empty()) return std::strtol(type.c_str(), nullptr, 10) != 0;
    char device[PATH_MAX];
    // Resolving the link gives the device's own name for the comparison below; unresolved, the
    // last part would be just "device".
    if (realpath((sys + "/device").c_str(), device) == nullptr) return false;
    struct stat st {};
    if (stat((sys + "/device/driver").c_str(), &st) != 0) return false;
    return BaseName(device) != "serial8250";
}

// The USB device a tty belongs to: ttyACM's device is the interface, ttyUSB's a port below it.
std::string UsbDeviceDir(const std::string& root, const std::string& name) {
    char resolved[PATH_MAX];
    if (realpath(Under(root, "/sys/class/tty/" + name + "/device").c_str(), resolved) == nullptr)
        return {};
    const std::string sysRoot = Under(root, "/sys");
    std::string dir = resolved;
    // Climbs one folder at a time until idVendor appears, trying four at most. From
    // .../1-2/1-2:1.0/ttyUSB0 the third try, 1-2, is the USB device; a ttyACM starts at 1-2:1.0
    // and needs two.
    for (int level = 0; level < 4 && dir.size() > sysRoot.size(); ++level) {
        struct stat st {};
        if (stat((dir + "/idVendor").c_str(), &st) == 0) return dir;
        dir = dir.substr(0, dir.rfind('/'));
    }
    return {};
}

// "usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0" -> "FTDI FT232R USB UART A9XYZ".
std::string DescriptionFromById(const std::string& byIdName) {
    std::string text = byIdName;
    if (text.rfind("usb-", 0) == 0) text.erase(0, 4);
    // The search runs from the end, so an earlier "-if" inside the product's name stays.
    const size_t interface = text.rfind("-if");
    if (interface != std::string::npos && interface > 0) text.erase(interface);
    std::replace(text.begin(), text.end(), '_', ' ');
    // udev writes each blank and each character it will not put in a name as '_'.
    std::string clean;
    // Leading blanks go and a run shrinks to one: "A__B" has become "A  B" and ends as "A B".
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
        if (c == ' ' && (clean.empty() || clean.back() == ' ')) continue;
        clean += c;
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    return clean;
}

std::string UsbDescription(const std::string& dir) {
    const std::string maker = Attribute(dir + "/manufacturer");
    const std::string product = Attribute(dir + "/product");
    const std::string serial = Attribute(dir + "/serial");
    const std::string vendorId = Attribute(dir + "/idVendor");
    const std::string productId = Attribute(dir + "/idProduct");
    std::string text = maker;
    // A product that already begins with the maker replaces it: "ABC" and "ABC Cable" give "ABC
    // Cable". An empty maker is a prefix of any text, so the product then stands alone.
    if (!product.empty() && product.rfind(maker, 0) != 0) {
        text += (text.empty() ? "" : " ") + product;
    } else if (!product.empty()) {
        text = product;
    }
    if (!serial.empty()) text += (text.empty() ? "serial " : ", serial ") + serial;
    // The two ids are shown as a pair or not at all.
    if (!vendorId.empty() && !productId.empty())
        text += (text.empty() ? "" : " ") + ("(" + vendorId + ":" + productId + ")");
    return text;
}

// USB names first, then ttyUSB, ttyACM, ttyS, then numbers in order.
auto SortKey(const SerialDevice& d) {
    std::string prefix;
    long number = 0;
    SplitName(BaseName(d.path), &prefix, &number);
    // false sorts before true, so devices with a by-id link lead. Numbers compare as numbers:
    // ttyUSB2 comes before ttyUSB10, which text order would reverse. A name that SplitName refuses
    // has an empty prefix and 0, and the path settles the order.
    return std::make_tuple(d.byIdPath.empty(), static_cast<int>(d.kind), prefix, number, d.path);
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const std::string& root) {
    // Device name -> its by-id link; several links to one device: the first by name.
    std::map<std::string, std::string> byId;
    for (const std::string& link : Entries(Under(root, kById))) {
        char target[PATH_MAX];
        // The link is read, not followed: of "../../ttyUSB0" only the last part is needed.
        // readlink adds no closing zero, so n gives the length.
        const ssize_t n = readlink(Under(root, std::string(kById) + "/" + link).c_str(), target,
                                   sizeof(target) - 1);
        if (n <= 0) continue;
        const std::string device = BaseName(std::string(target, static_cast<size_t>(n)));
        if (device.rfind("tty", 0) != 0) continue;
        byId.emplace(device, std::string(kById) + "/" + link);
    }

    std::vector<SerialDevice> found;
    for (const std::string& name : Entries(Under(root, "/dev"))) {
        std::string prefix;
        long number = 0;
        const bool numbered = SplitName(name, &prefix, &number);
        const auto link = byId.find(name);
        SerialDevice d;
        if (numbered && prefix == "ttyACM") {
            d.kind = SerialDevice::kUsbModem;
        } else if ((numbered && prefix == "ttyUSB") || link != byId.end()) {
            // A by-id link is enough whatever the node is called. Even a ttyS name with one lands
            // here, and so skips the UART test below.
            d.kind = SerialDevice::kUsbSerial;
        } else if (numbered && prefix == "ttyS") {
            d.kind = SerialDevice::kUart;
        } else {
            continue;
        }
        d.path = "/dev/" + name;
        // An entry can vanish after the folder was read, or be a link to nothing.
        if (!Exists(Under(root, d.path))) continue;
        if (d.kind == SerialDevice::kUart && !HasUart(root, name)) continue;
        if (link != byId.end()) d.byIdPath = link->second;
        if (d.IsUsb()) {
            const std::string usb = UsbDeviceDir(root, name);
            if (!usb.empty()) d.description = UsbDescription(usb);
            if (d.description.empty() && !d.byIdPath.empty())
                d.description = DescriptionFromById(BaseName(d.byIdPath));
        }
        found.push_back(std::move(d));
    }
    std::sort(found.begin(), found.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return SortKey(a) < SortKey(b); });
    return found;
}

PortWatcher::~PortWatcher() {
    Stop();
}

int PortWatcher::Start(const std::string& root) {
    Stop();
    root_ = root;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
    // IN_ATTRIB reports changed permissions too, so a node that becomes accessible only after its
    // creation is noticed. This is the one watch that must succeed.
    devWatch_ = inotify_add_watch(fd_, Under(root_, "/dev").c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB);
    if (devWatch_ < 0) {
        // Stop closes the descriptor and may change errno, so the cause is saved around it.
        const int error = errno;
        Stop();
        errno = error;
        return -1;
    }
    WatchByIdFolders();
    return 1;
}

void PortWatcher::Stop() {
    // Closing the inotify descriptor removes its watches as well, so resetting the numbers is all
    // that remains. A repeated call finds nothing to close.
    if (fd_ >= 0) ::close(fd_);
    fd_ = devWatch_ = serialWatch_ = byIdWatch_ = -1;
}

// The by-id folder comes and goes with the USB serial devices: watched whenever it is there.
void PortWatcher::WatchByIdFolders() {
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    // A missing folder gives -1, which leaves the watch marked as absent for the next attempt.
    if (serialWatch_ < 0)
        serialWatch_ = inotify_add_watch(fd_, Under(root_, "/dev/serial").c_str(), kMask);
    if (byIdWatch_ < 0) byIdWatch_ = inotify_add_watch(fd_, Under(root_, kById).c_str(), kMask);
}

bool PortWatcher::Changed() {
    if (fd_ < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    // Reads until the non-blocking descriptor has nothing left, so a burst of events from one
    // plugged-in device gives a single true.
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event is a fixed header plus len bytes of name, padding included, so the step
            // differs from event to event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const std::string name = e->len > 0 ? e->name : "";
            if (e->mask & IN_Q_OVERFLOW) {
                // The queue was full and events were dropped; what they said is unknown, so a
                // change is assumed.
                changed = true;
            } else if (e->mask & IN_IGNORED) {
                // The kernel drops a watch when its folder is deleted. Forgetting the number lets
                // WatchByIdFolders add a new one once the folder is back.
                if (e->wd == serialWatch_) serialWatch_ = -1;
                if (e->wd == byIdWatch_) byIdWatch_ = -1;
            } else if (e->wd == devWatch_) {
                // Other nodes come and go in /dev too; only tty names and the folder that holds
                // by-id matter.
                changed |= name.rfind("tty", 0) == 0 || name == "serial";
            } else if (e->wd == serialWatch_ || e->wd == byIdWatch_) {
                changed = true;
            }
        }
    }
    // Comes after the loop, when dropped watches have been cleared and a folder announced by these
    // events can already be watched.
    if (serialWatch_ < 0 || byIdWatch_ < 0) WatchByIdFolders();
    return changed;
}

std::string DiscoveryRoot() {
    // An unset variable and an empty one both mean the real system.
    const char* root = std::getenv("KELTAVO_DEVICE_ROOT");
    return root != nullptr && root[0] != '\0' ? root : "/";
}

}  // namespace ports
