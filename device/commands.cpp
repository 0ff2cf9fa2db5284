/*
 * Finds a command's definition by its code with a linear search; the pointer returned is to a
 * constant that lasts as long as the program.
 */
#include "device/commands.h"

namespace command {

const Definition* Find(uint8_t code) {
    // A definition missing from this list is not found, even if the header has it.
    static constexpr const Definition* kAll[] = {
        &kConnectDefinition,           &kCalibrateDefinition,        &kSetPassLimitsDefinition,
        &kReadValueDefinition,         &kReadLiveDefinition,         &kReadRecordsDefinition,
        &kCalibratePointDefinition,    &kReadCalibrationDefinition,  &kReadPassLimitsDefinition,
        &kWriteDeviceNumberDefinition, &kReadDeviceNumberDefinition,
    };
    for (const Definition* s : kAll)
        if (s->code == code) return s;
    return nullptr;
}

}  // namespace command
