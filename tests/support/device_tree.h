#pragma once
// A fake /dev and /sys tree to discover serial devices in (ports::ListSerialDevices with its root,
// or $KELTAVO_DEVICE_ROOT): empty until a test plugs something in.

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

class DeviceTree {
  public:
    DeviceTree() { std::filesystem::create_directories(At("/dev")); }
    const std::string& Root() const { return dir_.Path(); }
    std::string At(const std::string& path) const { return Root() + path; }

    // A USB serial adapter: its node, what it says of itself, and its by-id link ("": none).
    void Adapter(const std::string& tty, const std::string& byId, const std::string& usb) {
        const std::string device = "/sys/devices/pci0000:00/usb1/" + usb;
        if (!byId.empty()) {
            const std::pair<const char*, const char*> attributes[] = {
                {"idVendor", "0403"},
                {"idProduct", "6001"},
                {"manufacturer", "FTDI"},
                {"product", "FT232R USB UART"},
                {"serial", "A9XYZ"}};
            for (const auto& [file, text] : attributes) Write(device + "/" + file, text);
            Link("/dev/serial/by-id/" + byId, "../../" + tty);
        }
        std::filesystem::create_directories(At(device + "/" + usb + ":1.0/" + tty));
        Link("/sys/class/tty/" + tty + "/device",
             "../../../devices/pci0000:00/usb1/" + usb + "/" + usb + ":1.0/" + tty);
        Write("/dev/" + tty, "");
    }
    // A ttyS node with a UART behind it.
    void Uart(const std::string& tty) {
        Write("/dev/" + tty, "");
        Write("/sys/class/tty/" + tty + "/type", "4");
    }
    void Unplug(const std::string& tty) { std::filesystem::remove(At("/dev/" + tty)); }

  private:
    void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(At(path)).parent_path());
        std::ofstream(At(path)) << text << (text.empty() ? "" : "\n");
    }
    void Link(const std::string& path, const std::string& target) {
        std::filesystem::create_directories(std::filesystem::path(At(path)).parent_path());
        std::filesystem::remove(At(path));
        std::filesystem::create_symlink(target, At(path));
    }

    ScopedTempDir dir_{"keltavo-device-root"};
};
