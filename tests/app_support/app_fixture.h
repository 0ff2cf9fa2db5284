#pragma once
// The real program (session, results store, site sync, saver, dialogs, main window), created as
// the entry point creates it, against the simulator on a pty behind COM1. Each test gets a
// program folder of its own (Config.ini lives there) and records message boxes instead of
// blocking on them.
//
// Exchanges run on the session's worker: a test that starts one calls Settle() to process
// events until every job asked so far has been answered and shown.
//
//   class DetectionTest : public AppFixture {};
//   TEST_F(DetectionTest, ...) { StartProgram(); Click(Window(), "startStopButton"); Settle(); ...
//   }

#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "platform/colors.h"
#include "platform/message.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_dir.h"

class Program;
class MainWindow;
struct InstrumentLink;

class AppFixture : public SimFixture {
  protected:
    explicit AppFixture(bool paced = false);
    ~AppFixture() override;

    void SetUp() override;
    void TearDown() override;

    // Config.ini beside the program, exactly these bytes.
    void WriteConfigIni(const std::string& contents);
    std::string ReadConfigIni() const;
    std::string ProgramDir() const { return programDir_->Path(); }

    // Creates the program (Config.ini, open, handshake) and settles its start-up exchanges and
    // its look at the results store (the restore question, answered as questions are);
    // with `tracePath`, the session writes its serial trace there.
    void StartProgram(const QString& tracePath = {});
    // Creates it and returns at once, the start-up handshake still out.
    void CreateProgram(const QString& tracePath = {});
    // The same with the window's two timers stopped: only what the test asks goes out.
    void StartProgramWithoutTimers(const QString& tracePath = {});
    // Ends the program, as at the end of the run; StartProgram() may follow (a restart).
    void StopProgram();
    Program& App() { return *program_; }
    MainWindow& Window();

    // Processes events until the session has answered every job asked so far and the answers
    // were shown (a failed expectation after `timeoutMs`).
    void Settle(int timeoutMs = 15000);
    // Processes events until the save under way (the main window's or the history window's) has
    // ended, its boxes recorded and its rows marked (a failed expectation after `timeoutMs`).
    void WaitForSave(int timeoutMs = 60000);
    // One job on the session's worker, settled: e.g. a handshake between two steps of a test.
    int Exchange(const std::function<int(InstrumentLink&)>& job);
    // A detection tick, settled.
    void PollMeasurement();
    // A real exchange that fails (a refused handshake) or succeeds, settled: the status line
    // and the link's record of the last exchange turn red or green together. The request log is
    // cleared afterwards.
    void FailAnExchange();
    void SucceedAnExchange();
    // The result table's cell as shown, and its row count.
    QString Cell(int row, int column);
    int Rows();

    const QStringList& Messages() const { return recorder_->Texts(); }
    // The lines under each message (where the files went, or why not), index for index.
    const QStringList& MessageDetails() const { return recorder_->Details(); }
    void ClearMessages() { recorder_->Clear(); }
    // The questions asked (确定/取消), and the answer every later one gets (取消 at first).
    const QStringList& Questions() const { return recorder_->Questions(); }
    void AnswerQuestions(bool confirm) { recorder_->AnswerQuestions(confirm); }

    QString StatusText();
    TColor StatusColour();

  private:
    std::unique_ptr<ScopedTempDir> programDir_;
    std::unique_ptr<ScopedTempDir> deviceRoot_;
    std::unique_ptr<platform::MessageRecorder> recorder_;
    std::unique_ptr<Program> program_;
};
