#include "tests/app_support/app_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "app/main_window.h"
#include "app/program.h"
#include "app/saving.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"
#include "tests/app_support/controls.h"

AppFixture::AppFixture(bool paced) : SimFixture(paced) {}
AppFixture::~AppFixture() = default;

void AppFixture::SetUp() {
    SimFixture::SetUp();
    // Both folders and the recorder are in place before a test can create the program, which would
    // otherwise start with this machine's settings and devices.
    programDir_ = std::make_unique<ScopedTempDir>("keltavo-program");
    ASSERT_TRUE(programDir_->Valid());
    platform::SetProgramDirForTesting(QString::fromStdString(programDir_->Path()));
    // No device of this machine's (a USB adapter plugged in) may be picked at start-up.
    deviceRoot_ = std::make_unique<ScopedTempDir>("keltavo-devices");
    qputenv("KELTAVO_DEVICE_ROOT", QByteArray::fromStdString(deviceRoot_->Path()));
    recorder_ = std::make_unique<platform::MessageRecorder>();
}

// The program goes first, while its folder, device root and message recorder still exist. The
// overrides are cleared before the folders they name are deleted, so that nothing points at a
// removed path.
void AppFixture::TearDown() {
    StopProgram();
    recorder_.reset();
    platform::SetProgramDirForTesting(QString());
    qunsetenv("KELTAVO_DEVICE_ROOT");
    deviceRoot_.reset();
    programDir_.reset();
    SimFixture::TearDown();
}

void AppFixture::WriteConfigIni(const std::string& contents) {
    // Binary mode writes the bytes untouched, so a test can compare CRLF line ends exactly. The
    // temporary stream closes at the end of the statement, before a program can read the file.
    std::ofstream(programDir_->File("Config.ini"), std::ios::binary) << contents;
}

std::string AppFixture::ReadConfigIni() const {
    std::ifstream in(programDir_->File("Config.ini"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void AppFixture::StartProgram(const QString& tracePath) {
    CreateProgram(tracePath);
    Settle();
    // The results store's look for rows a killed run left (and the question about them).
    QDeadlineTimer deadline(15000);
    // WaitForMoreEvents sleeps until an event arrives. Without this 10 ms tick a quiet program
    // would never let the loop look at its deadline again.
    QTimer wake;
    wake.start(10);
    while (!Window().restoreChecked() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(Window().restoreChecked()) << "the start did not look at the results store";
}

void AppFixture::CreateProgram(const QString& tracePath) {
    program_ = std::make_unique<Program>(tracePath);
}

void AppFixture::StartProgramWithoutTimers(const QString& tracePath) {
    StartProgram(tracePath);
    Find<QTimer>(Window(), "liveValueTimer")->stop();
    Find<QTimer>(Window(), "detectionTimer")->stop();
}

void AppFixture::StopProgram() {
    program_.reset();
    // Answers still queued for windows that are gone are dropped here, not in the next test.
    QCoreApplication::processEvents();
}

MainWindow& AppFixture::Window() {
    return program_->window();
}

void AppFixture::Settle(int timeoutMs) {
    ASSERT_TRUE(program_) << "no program running";
    // Not a nested QEventLoop: once a test has run and quit the application's loop, every later
    // QEventLoop::exec() would return at once.
    InstrumentSession& session = program_->session();
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;  // bounds each wait below
    wake.start(20);
    // Whatever the last answer posted in turn (a status caption after a box) is shown too. A
    // running detection timer may queue its next poll meanwhile: settled is a moment with
    // nothing out once those events are handled.
    do {
        while (session.pendingJobs() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    } while (session.pendingJobs() > 0 && !deadline.hasExpired());
    EXPECT_EQ(program_->session().pendingJobs(), 0) << "the session did not answer in time";
}

void AppFixture::WaitForSave(int timeoutMs) {
    ASSERT_TRUE(program_) << "no program running";
    Saver& saver = App().saver();
    bool ended = !saver.running();
    const QMetaObject::Connection heard =
        QObject::connect(&saver, &Saver::runningChanged, [&ended](bool running) {
            if (!running) ended = true;
        });
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;  // bounds each wait below
    wake.start(20);
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(heard);
    EXPECT_TRUE(ended) << "the save did not end in time";
}

QString AppFixture::StatusText() {
    return Find<QLabel>(Window(), "statusLabel")->text();
}

TColor AppFixture::StatusColour() {
    return Window().statusColour();
}

int AppFixture::Exchange(const std::function<int(InstrumentLink&)>& job) {
    int result = 0;
    // The answer arrives through the window's event loop, so Settle() has to run before `result`
    // is read. It stays 0 if no answer came.
    program_->session().run<int>(job, &Window(), [&result](int r) { result = r; });
    Settle();
    return result;
}

void AppFixture::FailAnExchange() {
    // The fault is set for code 0x01, the one Connect() sends, so the handshake's answer arrives
    // with a bad checksum and the job returns -1.
    SetFault(sim::Fault(sim::FaultKind::kBadChecksum).On(0x01));
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), -1);
    EXPECT_EQ(StatusColour(), clRed);
    Model().ClearLog();
}

void AppFixture::SucceedAnExchange() {
    EXPECT_EQ(Exchange([](InstrumentLink& link) { return link.instrument.Connect(); }), 1);
    EXPECT_EQ(StatusColour(), clGreen);
    Model().ClearLog();
}

void AppFixture::PollMeasurement() {
    Tick(Window(), "detectionTimer");
    Settle();
}

QString AppFixture::Cell(int row, int column) {
    const QAbstractItemModel* model = Find<QTableView>(Window(), "resultTable")->model();
    if (row >= model->rowCount()) return QStringLiteral("<missing>");
    return model->index(row, column).data().toString();
}

int AppFixture::Rows() {
    return Find<QTableView>(Window(), "resultTable")->model()->rowCount();
}
