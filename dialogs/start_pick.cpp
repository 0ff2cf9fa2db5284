/*
 * Replaces a configured port that leads nowhere with a device found at start-up, for this run
 * only. The state keeps both the picked node and the port name it stands in for, and a non-empty
 * pickedDevice is what marks a pick as active. The other functions recognise, resolve and end that
 * pick.
 */
#include "dialogs/start_pick.h"

#include <cstdio>
#include <optional>

#include "device/port_binding.h"

void PickStartDevice(ProgramState& state) {
    if (state.portName.isEmpty()) return;
    const std::string name = state.portName.toStdString();
    const std::string root = ports::DiscoveryRoot();
    const std::optional<ports::SerialDevice> picked =
        ports::FirstStartDevice(name, ports::ListSerialDevices(root), root);
    if (!picked) return;
    // The node itself: a by-id name is often longer than a port name may be. The binding, later,
    // is to the by-id name.
    state.pickedFor = state.portName;
    state.pickedDevice = QByteArray::fromStdString(picked->path);
    state.portName = state.pickedDevice;
    std::fprintf(stderr, "keltavo: %s leads to no device; using %s (%s) for this run\n",
                 name.c_str(), picked->path.c_str(), picked->StablePath().c_str());
}

bool IsStartPick(const ProgramState& state, const ports::SerialDevice& device) {
    return !state.pickedDevice.isEmpty() && (state.pickedDevice == device.path.c_str() ||
                                             state.pickedDevice == device.StablePath().c_str());
}

std::string StartPickTarget(const ProgramState& state) {
    for (const ports::SerialDevice& device : ports::ListSerialDevices(ports::DiscoveryRoot()))
        if (IsStartPick(state, device)) return device.StablePath();
    // Reached when the picked device is no longer listed: the node path stored at start-up is the
    // fallback.
    return state.pickedDevice.toStdString();
}

// portName is left alone, so ending the pick does not itself change the port in use.
void EndStartPick(ProgramState& state) {
    state.pickedDevice.clear();
    state.pickedFor.clear();
}
