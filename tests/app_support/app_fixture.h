#pragma once
// The real program's windows, created as the entry point creates them, against the simulator
// on a pty behind COM1. Each test gets a program folder of its own (Config.ini lives there) and
// records message boxes instead of blocking on them.
//
//   class DetectionTest : public AppFixture {};
//   TEST_F(DetectionTest, ...) { StartProgram(); Form1->Button16Click(nullptr); ... Messages() }

#include <QStringList>

#include <memory>
#include <string>

#include "platform/colors.h"
#include "platform/message.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

class AppFixture : public SimFixture {
  protected:
    explicit AppFixture(bool paced = false) : SimFixture(paced) {}

    void SetUp() override;
    void TearDown() override;

    // Config.ini beside the program, exactly these bytes.
    void WriteConfigIni(const std::string& contents);
    std::string ReadConfigIni() const;
    std::string ProgramDir() const { return programDir_->Path(); }

    // CreateForms(): Form1 (Config.ini, open, handshake) and then Form2 .. Form7.
    void StartProgram();
    // DestroyForms(), as at the end of the run; StartProgram() may follow (a restart).
    void StopProgram();

    const QStringList& Messages() const { return recorder_->Texts(); }
    void ClearMessages() { recorder_->Clear(); }

    QString StatusText() const;
    TColor StatusColour() const;

  private:
    std::unique_ptr<ScopedTempDir> programDir_;
    std::unique_ptr<platform::MessageRecorder> recorder_;
    bool running_ = false;
};
