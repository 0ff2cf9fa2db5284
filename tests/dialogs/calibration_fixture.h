#pragma once
// The running program against the simulator, for the calibration and pass-limit panels and
// their dialogs. The timers are stopped, so the tests poll the live value themselves and the
// request log holds only what the test caused.

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "device/commands.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "sim/instrument.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/modal.h"

class CalibrationFixture : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        StartProgramWithoutTimers();
        ASSERT_EQ(StatusColour(), clGreen) << StatusText().toStdString();
        Model().ClearLog();
        ClearMessages();
    }

    ProgramState& State() { return App().state(); }
    SinglePointCalibrationDialog& SinglePoint() { return App().singlePointCalibration(); }
    ThreePointCalibrationDialog& ThreePoint() { return App().threePointCalibration(); }
    PassLimitsDialog& Limits() { return App().passLimits(); }
    PassLimitsReadbackDialog& LimitsReadback() { return App().passLimitsReadback(); }

    // One tick of the live-value timer, answered.
    void PollLiveValue() {
        Tick(Window(), "liveValueTimer");
        Settle();
    }

    // A colour button of a panel as the design places it: its caption, its corner (the size and
    // font are every such button's) and whether the fitted instrument shows it.
    struct PanelButton {
        QPushButton* button;
        const char* caption;
        int x, y;
        bool shown;
    };
    // Opens the panel with its switch and checks each button in it.
    void ExpectPanelButtons(const char* panelSwitch, const char* panel,
                            const std::vector<PanelButton>& buttons) {
        Window().show();
        Click(Window(), panelSwitch);
        for (const PanelButton& row : buttons) {
            SCOPED_TRACE(row.caption);
            EXPECT_EQ(row.button->parentWidget(), Find<QGroupBox>(Window(), panel));
            EXPECT_EQ(row.button->text(), QString::fromUtf8(row.caption));
            EXPECT_EQ(row.button->geometry(), QRect(row.x, row.y, 113, 49));
            EXPECT_EQ(row.button->font().pixelSize(), 13);
            EXPECT_EQ(row.button->isVisible(), row.shown);
        }
    }

    std::vector<sim::Bytes> Sent() { return Model().AnsweredRequests(); }

    static sim::Bytes Frame(uint8_t command, const sim::Bytes& data = {}) {
        return sim::MakeFrame(command, data);
    }
    static sim::Bytes LivePoll() { return Frame(command::kReadLive); }

    // The next reply to `command` fails validation: a fast failure of that one command.
    void FailNext(uint8_t command, bool sticky = false) {
        sim::Fault fault;
        fault.kind = sim::FaultKind::kBadChecksum;
        fault.command = command;
        fault.sticky = sticky;
        SetFault(fault);
    }
};
