/*
 * Finds the spec of a command code by a linear scan; a spec left out of the list gives null here,
 * though Instrument can still use it directly.
 */
#include "device/commands.h"

namespace command {

const Spec* Find(uint8_t code) {
    static constexpr const Spec* kAll[] = {
        &kConnectSpec,           &kCalibrateSpec,        &kSetPassLimitsSpec,
        &kReadValueSpec,         &kReadLiveSpec,         &kReadRecordsSpec,
        &kCalibratePointSpec,    &kReadCalibrationSpec,  &kReadPassLimitsSpec,
        &kWriteDeviceNumberSpec, &kReadDeviceNumberSpec,
    };
    for (const Spec* s : kAll)
        if (s->code == code) return s;
    return nullptr;
}

}  // namespace command
