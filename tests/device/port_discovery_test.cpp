// Port discovery, binding and the first-start pick against a fake /dev and /sys in a temporary
// folder, laid out as a laptop with two USB adapters, a USB modem and a row of ttyS nodes.

#include "device/port_discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "device/port_binding.h"
#include "device/port_names.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ports::SerialDevice;

const char kUsbBus[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

class FakeTree {
  public:
    FakeTree() { fs::create_directories(Root() + "/dev"); }
    const std::string& Root() const { return dir_.Path(); }
    std::string At(const std::string& path) const { return Root() + path; }

    void File(const std::string& path, const std::string& text = "") {
        fs::create_directories(fs::path(At(path)).parent_path());
        std::ofstream(At(path)) << text;
    }
    void Link(const std::string& path, const std::string& target) {
        fs::create_directories(fs::path(At(path)).parent_path());
        fs::remove(At(path));
        fs::create_symlink(target, At(path));
    }
    // A device node stand-in and its class entry leading to `deviceDir` (under /sys/devices).
    void Tty(const std::string& name, const std::string& deviceDir) {
        File("/dev/" + name);
        if (deviceDir.empty()) return;
        fs::create_directories(At(deviceDir));
        Link("/sys/class/tty/" + name + "/device", "../../../.." + deviceDir);
    }
    // A USB device with what it says of itself ("" leaves an attribute out).
    void UsbDevice(const std::string& dir, const std::string& vendorId,
                   const std::string& productId, const std::string& maker,
                   const std::string& product, const std::string& serial) {
        const std::pair<const char*, std::string> attributes[] = {{"idVendor", vendorId},
                                                                  {"idProduct", productId},
                                                                  {"manufacturer", maker},
                                                                  {"product", product},
                                                                  {"serial", serial}};
        for (const auto& [file, text] : attributes) {
            if (!text.empty()) File(dir + "/" + file, text + "\n");
        }
    }
    // A ttyS node with the serial core's type; a driver bound to `device`.
    void Uart(const std::string& name, const char* type, const std::string& device) {
        Tty(name, device);
        if (type != nullptr) File("/sys/class/tty/" + name + "/type", std::string(type) + "\n");
        fs::create_directories(At("/sys/bus/driver"));
        if (!fs::is_symlink(At(device + "/driver")))
            fs::create_symlink(At("/sys/bus/driver"), At(device + "/driver"));
    }

  private:
    ScopedTempDir dir_{"keltavo-fake-root"};
};

// The laptop: FTDI adapter with a by-id name, an Arduino (ttyACM) known only by its by-id
// name, a CP2102 without one, a bare ttyUSB10, one real UART among placeholders.
void Laptop(FakeTree& t) {
    const std::string ftdi = std::string(kUsbBus) + "/1-2";
    t.UsbDevice(ftdi, "0403", "6001", "FTDI", "FT232R USB UART", "A9XYZ");
    t.Tty("ttyUSB0", ftdi + "/1-2:1.0/ttyUSB0");
    t.Link("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0", "../../ttyUSB0");
    t.Tty("ttyACM0", "");
    t.Link("/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7563-if00", "../../ttyACM0");
    const std::string cp = std::string(kUsbBus) + "/1-4";
    t.UsbDevice(cp, "10c4", "ea60", "Silicon Labs", "Silicon Labs CP2102 \x1b[31mBridge", "");
    t.Tty("ttyUSB1", cp + "/1-4:1.0/ttyUSB1");
    t.Tty("ttyUSB10", "");
    t.Uart("ttyS0", "4", "/sys/devices/pnp0/00:05");
    t.Uart("ttyS1", "0", "/sys/devices/platform/serial8250");
    t.Uart("ttyS4", nullptr, "/sys/devices/platform/serial8250");
    t.Uart("ttyS5", nullptr, "/sys/devices/pci0000:00/0000:00:1e.0/dw-apb-uart.0");
    t.Uart("ttyS2", "4", "/sys/devices/pnp0/00:06");
    fs::remove(t.At("/dev/ttyS2"));  // sysfs knows it, but there is no node to open
    t.File("/dev/tty");
    t.File("/dev/tty0");
    t.File("/dev/ttyprintk");
    t.File("/dev/console");
}

TEST(PortDiscovery, ListsUsbByStableNameThenTheBareNodesAndOnlyRealUarts) {
    FakeTree tree;
    Laptop(tree);
    const std::vector<SerialDevice> found = ports::ListSerialDevices(tree.Root());
    const struct {
        const char* path;
        const char* byId;
        const char* description;
        SerialDevice::Kind kind;
    } expected[] = {
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0",
         "FTDI FT232R USB UART, serial A9XYZ (0403:6001)", SerialDevice::kUsbSerial},
        {"/dev/ttyACM0", "/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7563-if00",
         "Arduino www.arduino.cc 0043 7563", SerialDevice::kUsbModem},
        {"/dev/ttyUSB1", "", "Silicon Labs CP2102 [31mBridge (10c4:ea60)",
         SerialDevice::kUsbSerial},
        {"/dev/ttyUSB10", "", "", SerialDevice::kUsbSerial},
        {"/dev/ttyS0", "", "", SerialDevice::kUart},
        {"/dev/ttyS5", "", "", SerialDevice::kUart},
    };
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].path, expected[i].path) << i;
        EXPECT_EQ(found[i].byIdPath, expected[i].byId) << i;
        EXPECT_EQ(found[i].description, expected[i].description) << i;
        EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    }
    EXPECT_EQ(found[0].StablePath(), expected[0].byId);
    EXPECT_EQ(found[2].StablePath(), "/dev/ttyUSB1");
}

TEST(PortDiscovery, AnEmptyOrMissingTreeListsNothing) {
    FakeTree tree;
    EXPECT_TRUE(ports::ListSerialDevices(tree.Root()).empty());
    EXPECT_TRUE(ports::ListSerialDevices(tree.At("/no-such-root")).empty());
    // A by-id link whose device node is gone (pulled a moment ago) is not listed.
    tree.Link("/dev/serial/by-id/usb-FTDI_X-if00-port0", "../../ttyUSB3");
    EXPECT_TRUE(ports::ListSerialDevices(tree.Root()).empty());
}

// Readable, and Changed() once, for each coming and going of a serial device; quiet otherwise.
TEST(PortWatcher, WakesForSerialDevicesAndFollowsTheByIdFolder) {
    FakeTree tree;
    ports::PortWatcher watcher;
    ASSERT_EQ(watcher.Start(tree.Root()), 1);
    ASSERT_GE(watcher.Fd(), 0);
    const auto readable = [&] {
        pollfd p{watcher.Fd(), POLLIN, 0};
        return poll(&p, 1, 1000) == 1;
    };
    EXPECT_FALSE(watcher.Changed());

    tree.File("/dev/ttyUSB0");
    EXPECT_TRUE(readable());
    EXPECT_TRUE(watcher.Changed());
    EXPECT_FALSE(watcher.Changed());

    tree.File("/dev/fb0");  // no serial device
    EXPECT_TRUE(readable());
    EXPECT_FALSE(watcher.Changed());

    // udev makes the by-id folder with the first USB serial device and removes it with the last.
    for (int round = 0; round < 2; ++round) {
        fs::create_directories(tree.At("/dev/serial/by-id"));
        EXPECT_TRUE(readable());
        EXPECT_TRUE(watcher.Changed()) << round;
        tree.Link("/dev/serial/by-id/usb-FTDI_X-if00-port0", "../../ttyUSB0");
        EXPECT_TRUE(readable()) << round;
        EXPECT_TRUE(watcher.Changed()) << round;
        fs::remove(tree.At("/dev/serial/by-id/usb-FTDI_X-if00-port0"));
        EXPECT_TRUE(readable()) << round;
        EXPECT_TRUE(watcher.Changed()) << round;
        fs::remove_all(tree.At("/dev/serial"));
        EXPECT_TRUE(readable()) << round;
        EXPECT_TRUE(watcher.Changed()) << round;
    }
    fs::remove(tree.At("/dev/ttyUSB0"));
    EXPECT_TRUE(readable());
    EXPECT_TRUE(watcher.Changed());

    watcher.Stop();
    EXPECT_EQ(watcher.Fd(), -1);
    EXPECT_FALSE(watcher.Changed());
    EXPECT_EQ(watcher.Start(tree.At("/missing")), -1);
}

// A ports folder of its own, restored afterwards.
class PortsFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* saved = getenv("KELTAVO_PORTS_DIR");
        if (saved != nullptr) saved_ = saved;
        folder_ = dir_.Path() + "/ports";  // made by the first binding
        setenv("KELTAVO_PORTS_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            setenv("KELTAVO_PORTS_DIR", saved_->c_str(), 1);
        else
            unsetenv("KELTAVO_PORTS_DIR");
    }
    std::string LinkText(const std::string& name) {
        std::error_code ec;
        return fs::read_symlink(folder_ + "/" + name, ec).string();
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedTempDir dir_{"keltavo-ports"};
    std::string folder_;
    std::optional<std::string> saved_;
};

TEST_F(PortsFolderTest, BindingWritesAndReplacesTheLinkThatOpeningFollows) {
    SerialDevice ftdi;
    ftdi.path = "/dev/ttyUSB0";
    ftdi.byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0";
    ftdi.kind = SerialDevice::kUsbSerial;
    ASSERT_EQ(ports::BindPort("COM3", ftdi), 1);
    EXPECT_EQ(LinkText("COM3"), ftdi.byIdPath);
    EXPECT_EQ(ports::Resolve("COM3"), folder_ + "/COM3");

    SerialDevice bare;
    bare.path = "/dev/ttyUSB1";
    ASSERT_EQ(ports::BindPort("com3", bare), 1);
    EXPECT_EQ(LinkText("COM3"), "/dev/ttyUSB1");
    ASSERT_EQ(ports::BindPort("\\\\.\\COM12", "/dev/ttyACM0"), 1);
    EXPECT_EQ(LinkText("COM12"), "/dev/ttyACM0");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"COM12", "COM3"}));
}

TEST_F(PortsFolderTest, BindingRefusesWhatIsNoPortOrNoDeviceAndLeavesNothingBehind) {
    const struct {
        const char* name;
        const char* target;
    } refused[] = {
        {"COM0", "/dev/ttyUSB0"},
        {"LPT1", "/dev/ttyUSB0"},
        {"../COM1", "/dev/ttyUSB0"},
        {"COM1/../x", "/dev/ttyUSB0"},
        {"COM", "/dev/ttyUSB0"},
        {"COM1", "ttyUSB0"},
        {"COM1", ""},
    };
    for (const auto& c : refused) {
        errno = 0;
        EXPECT_EQ(ports::BindPort(c.name, c.target), -1) << c.name << " " << c.target;
        EXPECT_EQ(errno, EINVAL) << c.name;
    }
    EXPECT_TRUE(Entries().empty());

    // An entry that is no link and cannot be replaced in one step stays as it is.
    fs::create_directories(folder_ + "/COM4/inside");
    EXPECT_EQ(ports::BindPort("COM4", "/dev/ttyUSB0"), -1);
    EXPECT_TRUE(fs::is_directory(folder_ + "/COM4/inside"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"COM4"});
}

TEST_F(PortsFolderTest, FirstStartPicksTheOnlyUsbDeviceWhenTheNameLeadsNowhere) {
    FakeTree tree;
    Laptop(tree);
    const std::vector<SerialDevice> all = ports::ListSerialDevices(tree.Root());
    std::vector<SerialDevice> oneUsb;
    std::vector<SerialDevice> uartsOnly;
    for (const SerialDevice& d : all) {
        if (!d.IsUsb() || d.path == "/dev/ttyUSB0") (d.IsUsb() ? oneUsb : uartsOnly).push_back(d);
    }
    oneUsb.insert(oneUsb.end(), uartsOnly.begin(), uartsOnly.end());
    ASSERT_EQ(oneUsb.size(), 3u);

    // COM2 -> ttyS1, a placeholder node: there is no device, the adapter is the one.
    const auto picked = ports::FirstStartDevice("COM2", oneUsb, tree.Root());
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->path, "/dev/ttyUSB0");
    // Several USB devices: no guess.
    EXPECT_FALSE(ports::FirstStartDevice("COM2", all, tree.Root()).has_value());
    // None at all.
    EXPECT_FALSE(ports::FirstStartDevice("COM2", uartsOnly, tree.Root()).has_value());
    // COM1 -> ttyS0 has a UART: it is used as configured.
    EXPECT_TRUE(ports::LeadsToDevice("COM1", oneUsb, tree.Root()));
    EXPECT_FALSE(ports::FirstStartDevice("COM1", oneUsb, tree.Root()).has_value());
    // COM9 -> ttyS8: no node at all.
    EXPECT_FALSE(ports::LeadsToDevice("COM9", oneUsb, tree.Root()));
    EXPECT_TRUE(ports::FirstStartDevice("COM9", oneUsb, tree.Root()).has_value());
    // A bound name leads to its link's device; a link left dangling by a pulled adapter does not.
    ASSERT_EQ(ports::BindPort("COM5", tree.At("/dev/ttyUSB0")), 1);
    EXPECT_TRUE(ports::LeadsToDevice("COM5", oneUsb, tree.Root()));
    EXPECT_FALSE(ports::FirstStartDevice("COM5", oneUsb, tree.Root()).has_value());
    ASSERT_EQ(ports::BindPort("COM6", tree.At("/dev/serial/by-id/usb-gone-if00-port0")), 1);
    EXPECT_FALSE(ports::LeadsToDevice("COM6", oneUsb, tree.Root()));
    EXPECT_EQ(ports::FirstStartDevice("COM6", oneUsb, tree.Root())->path, "/dev/ttyUSB0");
    // A name the program cannot open leads nowhere.
    EXPECT_FALSE(ports::LeadsToDevice("ttyUSB0", oneUsb, tree.Root()));
}

}  // namespace
