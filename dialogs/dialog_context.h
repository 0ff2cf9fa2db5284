#pragma once
// What the dialogs work with instead of the main window: the instrument session, the status
// line and the state the program shares for the whole run.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>

#include "platform/colors.h"

class InstrumentSession;

// The main window's status line: its caption and font colour, which is the connection state.
class StatusLine {
  public:
    virtual void setStatus(const QString& text, TColor colour) = 0;
    virtual TColor statusColour() const = 0;

  protected:
    ~StatusLine() = default;
};

struct ProgramState {
    bool adminMode = false;
    char colourCode = 0;       // the colour being calibrated or given pass limits
    bool calibrating = false;  // the live AD value is polled for a calibration dialog
    QByteArray portName;       // the device name to open; empty when the setting is unusable
    // Found at start-up when Config.ini's port leads to no device and exactly one USB serial
    // device is plugged in: used for this run (portName is its path) and bound to `pickedFor`
    // at the operator's first connection test or port choice. Empty otherwise.
    QByteArray pickedDevice;
    QByteArray pickedFor;  // the COMn of Config.ini
    // The device number as the connection dialog read it from the instrument in this
    // connection; empty before, and again once the link is lost or another port opened.
    QString deviceNumber;
    // The pass limits last set, or read back, for each colour code in this run, in tenths as
    // the instrument holds them; the inspection report states them.
    struct PassLimits {
        uint16_t upper = 0;
        uint16_t lower = 0;
    };
    std::map<char, PassLimits> passLimits;
};

struct DialogContext {
    InstrumentSession* session = nullptr;
    StatusLine* status = nullptr;
    ProgramState* state = nullptr;
};
