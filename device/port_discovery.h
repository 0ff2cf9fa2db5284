#pragma once
// The serial devices present on this machine, read from /dev and sysfs (no udev daemon needed):
// each by its stable /dev/serial/by-id name where udev made one, with what the USB device says
// of itself, then the bare ttyUSB*, ttyACM* and those ttyS* that have a UART behind them (a
// laptop has ttyS0..ttyS31 nodes with nothing there; they are left out).
//
// `root` is prefixed to every path read ("/" normally, a fake tree in tests); the paths given
// back are the system's own ("/dev/ttyUSB0"), without it.

#include <string>
#include <vector>

namespace ports {

struct SerialDevice {
    enum Kind { kUsbSerial, kUsbModem, kUart };

    std::string path;      // "/dev/ttyUSB0"
    std::string byIdPath;  // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0", or ""
    std::string description;  // "FTDI FT232R USB UART, serial A9XYZ (0403:6001)"; "" when unknown
    Kind kind = kUart;

    bool IsUsb() const { return kind != kUart; }
    // The path a ports/COMn link should lead to: the by-id name survives re-plugging.
    const std::string& StablePath() const { return byIdPath.empty() ? path : byIdPath; }
};

// USB devices first (by-id named ones ahead), then ttyUSB, ttyACM, ttyS, each in number order.
std::vector<SerialDevice> ListSerialDevices(const std::string& root = "/");

// The root the program discovers devices under: "/" unless $KELTAVO_DEVICE_ROOT names another
// (a fake /dev and /sys tree, for tests and demonstrations).
std::string DiscoveryRoot();

// Wakes a poll loop (a QSocketNotifier on Fd()) when serial devices may have come or gone:
// inotify on <root>/dev and <root>/dev/serial/by-id, which udev creates with the first USB
// serial device. No thread of its own; rescan with ListSerialDevices when Changed() says so.
class PortWatcher {
  public:
    PortWatcher() = default;
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // 1 when watching, -1 with errno set.
    int Start(const std::string& root = "/");
    void Stop();
    // Readable when events are pending; -1 when not watching.
    int Fd() const { return fd_; }
    // Takes every pending event without blocking: true when one concerned a serial device.
    bool Changed();

  private:
    void WatchByIdFolders();

    std::string root_;
    int fd_ = -1;
    int devWatch_ = -1;
    int serialWatch_ = -1;
    int byIdWatch_ = -1;
};

}  // namespace ports
