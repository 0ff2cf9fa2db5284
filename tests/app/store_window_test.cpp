// The window and the results store: every listed row kept, a run killed and restored, SIGTERM,
// a retrieval over unsaved rows, a store that cannot be written, and the history window.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

#include "app/detection_panel.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/status_box.h"
#include "app/stop_signals.h"
#include "dialogs/connection_settings.h"
#include "paths/layout.h"
#include "platform/message.h"
#include "platform/worker.h"
#include "report/record_line.h"
#include "sim/record_page.h"
#include "store/history.h"
#include "store/result_store.h"
#include "store/stored_row.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/history_controls.h"
#include "tests/app_support/saved_files.h"
#include "tests/support/test_output_qt.h"
#include "tests/support/working_dir.h"

namespace {

constexpr int kWaitMs = 15000;

QString StoreFile() {
    return QString::fromStdString(paths::ResultsStorePath());
}

// Processes events until `done` holds (false after the deadline).
bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// The saving thread's text records, held at the first write until the test lets them go (or
// half a minute has passed, so that a failed test cannot hang the program's end).
std::atomic<bool> saveHeld{false};
QSemaphore saveGo;
ssize_t HeldWrite(int fd, const void* data, size_t size) {
    if (!saveHeld.exchange(true)) saveGo.tryAcquire(1, 30000);
    return ::write(fd, data, size);
}

const sim::Value5 kRows[] = {
    {1, 'W', 0x04, 0xD2, 1}, {1, 'R', 0x00, 0x2A, 2}, {1, 'Y', 0x01, 0x90, 3}};

class StoreWindowTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The saves' folder (the portable layout saves into the working folder).
        ASSERT_TRUE(cwd_.Enter());
    }
    void TearDown() override {
        AppFixture::TearDown();
        ASSERT_TRUE(cwd_.Leave());
    }

    // Detection started, `rows` measured and listed under `plate`.
    // `queued`: the simulator's measurements were queued beforehand (by the parent of a child).
    void ListRows(const QString& plate, int rows = 3, bool queued = false) {
        Find<QLineEdit>(Window(), "plateEdit")->setText(plate);
        if (Find<QPushButton>(Window(), "startStopButton")->text() == QStringLiteral("开始检测")) {
            Click(Window(), "startStopButton");
            Settle();
        }
        for (int i = 0; i < rows; ++i) {
            if (!queued) Model().PushRawMeasurement(kRows[i % 3]);
            PollMeasurement();
        }
    }
    bool StoreDurable() {
        store::ResultStore& s = App().resultStore();
        return s.WaitDurable(s.Durable() + s.Pending(), kWaitMs) && s.Pending() == 0;
    }
    // The notice beside the link indicator while the store cannot be written ("" when it can).
    QString StoreNotice() { return Find<StatusBox>(Window(), "statusBox")->storeNotice(); }
    std::vector<store::StoredRow> Stored() {
        store::History history(StoreFile());
        return history.All({}, {store::SortColumn::kTakenAt, false});
    }
    QStringList Column(int column) {
        QStringList cells;
        for (int r = 0; r < Rows(); ++r) cells << Cell(r, column);
        return cells;
    }
    QStringList Files(const QString& pattern) const { return SavedFiles(cwd_.Path(), pattern); }
    QString TextRecords() const { return SavedTextRecords(cwd_.Path()); }
    // A forked copy of this threaded process cannot run under the sanitizers: ThreadSanitizer
    // stops it, and AddressSanitizer's allocator lock, held by another thread at the fork, stays
    // held in the child for good (one start in about fifteen hung so). The plain runs, as root and
    // as the ordinary user, check the kill.
    static bool ForkedProgramsRun() {
#if defined(KELTAVO_TSAN_ENABLED) || defined(__SANITIZE_ADDRESS__)
        return false;
#else
        return true;
#endif
    }
    // The program in a child process lists the rows, and is killed before it can end its run.
    void ListRowsAndDie(const QString& plate, int rows) {
        // Queued here: the simulator answers from this process.
        // The first goes to the start read, which lists nothing.
        Model().PushRawMeasurement({0, 'W', 0, 0, 0});
        for (int i = 0; i < rows; ++i) Model().PushRawMeasurement(kRows[i % 3]);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StartProgramWithoutTimers();
            ListRows(plate, rows, true);
            if (Rows() != rows || !StoreDurable()) _exit(1);
            raise(SIGKILL);
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended with " << WEXITSTATUS(status);
        // A program killed on a virtual port leaves its exclusive claim on the tty while the
        // other end stays open (root ignores it): the simulator starts on a new one, as a
        // re-plugged adapter would.
        ASSERT_TRUE(Restart());
    }

    WorkingDir cwd_;
};

TEST_F(StoreWindowTest, EveryListedRowIsInTheStoreWithWhatBecameOfIt) {
    StartProgramWithoutTimers();
    ListRows(QStringLiteral("京A123"), 3);
    ASSERT_TRUE(StoreDurable());
    std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].plate, QStringLiteral("京A123"));
    EXPECT_EQ(rows[0].sheeting, QStringLiteral("反光标识"));
    EXPECT_EQ(rows[0].colour, QStringLiteral("W"));
    EXPECT_EQ(rows[0].valueTenths, 1234);
    EXPECT_EQ(rows[1].verdict, 2);
    EXPECT_EQ(rows[2].sequence, 3);
    EXPECT_EQ(rows[0].source, store::Source::kDetection);
    EXPECT_FALSE(rows[0].port.isEmpty());
    for (const auto& row : rows) EXPECT_EQ(row.state, store::State::kListed);

    Click(Window(), "saveButton");
    WaitForSave();
    ListRows(QStringLiteral("京A123"), 1);
    Click(Window(), "clearButton");
    ASSERT_TRUE(StoreDurable());
    rows = Stored();
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].state, store::State::kSaved) << i;
        // The text record that holds its line and the report: a save that runs into the next
        // second writes its later lines into a second text file, which names only those rows.
        ASSERT_EQ(rows[i].files.size(), 2) << rows[i].files.join(',').toStdString();
        EXPECT_TRUE(rows[i].files[0].endsWith(QStringLiteral(".txt")));
        EXPECT_TRUE(rows[i].files[1].endsWith(QStringLiteral(".pdf")));
        QFile text(rows[i].files[0]);
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            ('\n' + text.readAll()).contains('\n' + QByteArray::number(rows[i].sequence) + '\t'));
    }
    EXPECT_EQ(rows[3].state, store::State::kCleared);
}

// The device number goes with the rows once 读取 has read it in this connection, not before.
TEST_F(StoreWindowTest, RowsCarryTheDeviceNumberReadInThisConnection) {
    sim::DeviceNumber number{};
    for (int i = 0; i < 6; ++i) number[i] = static_cast<uint8_t>("SN0042"[i]);
    Model().SetNumber(number);
    StartProgramWithoutTimers();
    ListRows(QStringLiteral("京A1"), 1);
    App().connectionSettings().readDeviceNumber();
    Settle();
    ListRows(QStringLiteral("京A1"), 1);
    ASSERT_TRUE(StoreDurable());
    const std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].deviceNumber, QString());
    EXPECT_EQ(rows[1].deviceNumber, QStringLiteral("SN0042"));
}

// Killed with SIGKILL: the next start offers exactly the rows left unsaved, in their order and
// with their numbers, and saving them gives what a save would have given.
TEST_F(StoreWindowTest, ARunKilledLeavesItsRowsToBeRestoredInOrderAndNumbering) {
    if (!ForkedProgramsRun()) GTEST_SKIP() << "a forked program under a sanitizer";
    ListRowsAndDie(QStringLiteral("京A123"), 3);
    AnswerQuestions(true);  // 恢复
    StartProgramWithoutTimers();
    ASSERT_EQ(Questions(),
              QStringList{QStringLiteral("上次有 3 条检测结果未保存，是否恢复到列表？")});
    {
        // The box as the operator sees it: 恢复 is the default.
        const auto box = platform::MakeChoiceBox(Questions()[0], QStringLiteral("恢复"),
                                                 QStringLiteral("不恢复"));
        box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(box->grab().toImage().save(TestOutputQDir() + "/restore-question.png"));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("恢复"));
    }
    EXPECT_EQ(Column(0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(1), QStringList({"京A123 反光标识", "京A123 反光标识", "京A123 反光标识"}));
    EXPECT_EQ(Column(3), QStringList({"123.4", "4.2", "40.0"}));
    EXPECT_EQ(Column(4), QStringList({"合格", "不合格", "临界状态"}));
    // Detection counts on after them.
    ListRows(QStringLiteral("京A123"), 1);
    EXPECT_EQ(Cell(3, 0), QStringLiteral("4"));

    Click(Window(), "saveButton");
    WaitForSave();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("保存完成")});
    EXPECT_EQ(TextRecords(), QStringLiteral("1\t京A123 反光标识\t白色\t123.4\t合格\n"
                                            "2\t京A123 反光标识\t红色\t4.2\t不合格\n"
                                            "3\t京A123 反光标识\t黄色\t40.0\t临界状态\n"
                                            "4\t京A123 反光标识\t白色\t123.4\t合格\n"));
    const QStringList reports = Files(QStringLiteral("*.pdf"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("京A123_")));
    ASSERT_TRUE(StoreDurable());
    for (const auto& row : Stored()) EXPECT_EQ(row.state, store::State::kSaved);

    // Restored rows belong to this run: a clean end asks nothing next time.
    StopProgram();
    StartProgramWithoutTimers();
    EXPECT_EQ(Questions().size(), 1);
}

TEST_F(StoreWindowTest, NotRestoringLeavesTheRowsInTheHistoryAndAsksNoMore) {
    if (!ForkedProgramsRun()) GTEST_SKIP() << "a forked program under a sanitizer";
    ListRowsAndDie(QStringLiteral("京B1"), 2);
    StartProgramWithoutTimers();  // 不恢复
    ASSERT_EQ(Questions().size(), 1);
    EXPECT_EQ(Rows(), 0);
    std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_EQ(row.state, store::State::kListed);
    StopProgram();
    StartProgramWithoutTimers();
    EXPECT_EQ(Questions().size(), 1);
}

// A run cut short (no end recorded) with two plates measured, then a record retrieved: 恢复 puts
// the boxes back to the last measurement's plate and type, and detection lists under them.
TEST_F(StoreWindowTest, RestoringFillsThePlateAndTypeOfTheLastMeasurement) {
    {
        store::ResultStore cut(StoreFile(), QStringLiteral("keltavo"));
        cut.Start();
        for (store::StoredRow row :
             {store::MeasurementRow(store::Source::kDetection, kRows[0].data(), 1,
                                    QStringLiteral("京B7 反光标识")),
              store::MeasurementRow(store::Source::kDetection, kRows[1].data(), 2,
                                    QStringLiteral("京A12345 尾板")),
              store::RowFromListed(store::Source::kRetrieval, true,
                                   {3,
                                    QStringLiteral("G15 京藏高速"),
                                    QStringLiteral("白色"),
                                    10.0F,
                                    QStringLiteral("合格"),
                                    {}})})
            cut.List(row);
        ASSERT_TRUE(cut.WaitDurable(cut.MarkCleared({}), kWaitMs));
    }
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cut-short"));
        db.setDatabaseName(StoreFile());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE runs SET ended_at = NULL")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cut-short"));

    AnswerQuestions(true);  // 恢复
    StartProgramWithoutTimers();
    ASSERT_EQ(Questions().size(), 1);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Find<QLineEdit>(Window(), "plateEdit")->text(), QStringLiteral("京A12345"));
    EXPECT_EQ(Find<QComboBox>(Window(), "sheetingCombo")->currentText(), QStringLiteral("尾板"));
    Window().show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window().grab().save(TestOutputQDir() + "/restored-boxes.png"));

    Click(Window(), "startStopButton");
    Settle();
    Model().PushRawMeasurement(kRows[2]);
    PollMeasurement();
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(Cell(3, 0), QStringLiteral("4"));
    EXPECT_EQ(Cell(3, 1), QStringLiteral("京A12345 尾板"));
}

// SIGTERM closes the window as its close box does: the run ends, the next start asks nothing,
// and what was saved stays saved.
TEST_F(StoreWindowTest, SigtermClosesTheWindowAndTheNextStartAsksNothing) {
    StartProgramWithoutTimers();
    StopSignals stop;
    ASSERT_TRUE(stop.ok());
    QObject::connect(&stop, &StopSignals::stopRequested, &Window(), [this] { Window().close(); });
    Window().show();
    ListRows(QStringLiteral("京A1"), 2);
    Click(Window(), "saveButton");
    WaitForSave();
    ListRows(QStringLiteral("京A1"), 1);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(WaitFor([this] { return !Window().isVisible(); }));
    StopProgram();
    StartProgramWithoutTimers();
    EXPECT_TRUE(Questions().isEmpty()) << Questions().join('|').toStdString();
    const std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].state, store::State::kSaved);
    EXPECT_EQ(rows[1].state, store::State::kSaved);
    EXPECT_EQ(rows[2].state, store::State::kListed);
}

TEST_F(StoreWindowTest, ARetrievalOverUnsavedRowsAsksFirstAndTheyStayInTheHistory) {
    ASSERT_TRUE(Model().SetPages([] {
        sim::Bytes page;
        EXPECT_TRUE(sim::BuildPage(u"G15 尾板", {{'W', 100, 1}, {'R', 20, 2}}, &page));
        return std::vector<sim::Bytes>{page};
    }()));
    StartProgramWithoutTimers();
    ListRows(QStringLiteral("京A1"), 2);
    Click(Window(), "retrieveButton");  // 取消
    Settle();
    ASSERT_EQ(Questions().size(), 1);
    EXPECT_TRUE(Questions()[0].contains(QStringLiteral("2 条未保存的检测结果将离开列表")))
        << Questions()[0].toStdString();
    EXPECT_TRUE(Questions()[0].contains(QStringLiteral("历史记录")));
    EXPECT_EQ(Rows(), 2);

    AnswerQuestions(true);
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_EQ(Column(1), QStringList({"G15 尾板", "G15 尾板"}));
    ASSERT_TRUE(StoreDurable());
    std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].state, store::State::kCleared);
    EXPECT_EQ(rows[1].state, store::State::kCleared);
    EXPECT_TRUE(rows[2].retrieved);
    EXPECT_EQ(rows[2].source, store::Source::kRetrieval);
    EXPECT_EQ(rows[2].sheeting, QStringLiteral("尾板"));
    // Retrieved in one millisecond: their order in time is not theirs in the list.
    EXPECT_EQ(rows[2].sequence + rows[3].sequence, 3);
    EXPECT_EQ(rows[3].state, store::State::kListed);

    // Saved rows go without a question.
    Click(Window(), "saveButton");
    WaitForSave();
    ClearMessages();  // and the questions
    Click(Window(), "retrieveButton");
    Settle();
    EXPECT_TRUE(Questions().isEmpty());
}

// A store that cannot be written: measuring goes on, the notice stands beside the indicator
// (not on the status line), no row may leave the list, and everything is written once it can be.
TEST_F(StoreWindowTest, AStoreThatCannotBeWrittenKeepsMeasuringAndSaysSoOnce) {
    StartProgramWithoutTimers();
    Window().show();
    App().resultStore().SetFailCommitsForTesting(true);
    ListRows(QStringLiteral("京A1"), 3);
    EXPECT_EQ(Rows(), 3);
    ASSERT_TRUE(WaitFor([this] { return !StoreNotice().isEmpty(); }));
    QLabel* notice = Find<QLabel>(Window(), "storeLabel");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("结果库：未能写入")))
        << notice->text().toStdString();
    EXPECT_TRUE(Find<QLabel>(Window(), "statusLabel")->text() == QStringLiteral("已连接") ||
                !Find<QLabel>(Window(), "statusLabel")->text().contains(QStringLiteral("结果库")));
    // Clear of the status line and of the indicator's text.
    EXPECT_GT(notice->x(), Find<QLabel>(Window(), "statusLabel")->geometry().right());
    const int linkText = QFontMetrics(Find<QLabel>(Window(), "linkLabel")->font())
                             .horizontalAdvance(Find<QLabel>(Window(), "linkLabel")->text());
    EXPECT_LT(notice->geometry().right(),
              Find<QLabel>(Window(), "linkLabel")->geometry().right() - linkText);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    // The rows are only in the list: they may not leave it.
    Click(Window(), "clearButton");
    EXPECT_EQ(Rows(), 3);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].contains(QStringLiteral("请先数据保存")));
    // The picture of it, enlarged too: the notice follows the indicator.
    EXPECT_TRUE(Window().grab().toImage().save(TestOutputQDir() + "/main-store-notice.png"));
    Window().resize(Window().width() + 300, Window().height() + 100);
    QCoreApplication::processEvents();
    EXPECT_LT(notice->geometry().right(),
              Find<QLabel>(Window(), "linkLabel")->geometry().right() -
                  QFontMetrics(Find<QLabel>(Window(), "linkLabel")->font())
                      .horizontalAdvance(Find<QLabel>(Window(), "linkLabel")->text()));
    EXPECT_TRUE(Window().grab().toImage().save(TestOutputQDir() + "/main-store-notice-wide.png"));

    App().resultStore().SetFailCommitsForTesting(false);
    ListRows(QStringLiteral("京A1"), 1);
    ASSERT_TRUE(WaitFor([this] { return StoreNotice().isEmpty(); }));
    EXPECT_FALSE(notice->isVisible());
    ASSERT_TRUE(StoreDurable());
    EXPECT_EQ(Stored().size(), 4u);
}

// A real read-only folder (root writes anyway): the notice says why, the rows stay listed.
TEST_F(StoreWindowTest, AReadOnlyFolderGivesTheNoticeAndKeepsTheRows) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const QString folder = QFileInfo(StoreFile()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    StartProgramWithoutTimers();
    ListRows(QStringLiteral("京A1"), 2);
    EXPECT_EQ(Rows(), 2);
    ASSERT_TRUE(WaitFor([this] { return !StoreNotice().isEmpty(); }));
    EXPECT_TRUE(StoreNotice().contains(QStringLiteral("只读或没有写入权限")))
        << StoreNotice().toStdString();
    Click(Window(), "retrieveButton");
    EXPECT_EQ(Rows(), 2);
    EXPECT_FALSE(Find<DetectionPanel>(Window(), "detectionPanel")->retrieving());
    StopProgram();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(StoreWindowTest, ADamagedStoreIsMovedAsideAndTheBoxSaysWhere) {
    {
        QDir().mkpath(QFileInfo(StoreFile()).absolutePath());
        QFile damaged(StoreFile());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
    }
    StartProgramWithoutTimers();
    ASSERT_EQ(App().resultStore().Path(), StoreFile());
    ListRows(QStringLiteral("京A1"), 1);
    ASSERT_TRUE(WaitFor([this] { return !Messages().isEmpty(); }));
    EXPECT_TRUE(Messages()[0].contains(QStringLiteral("results.sqlite.damaged-")))
        << Messages()[0].toStdString();
    ASSERT_TRUE(StoreDurable());
    EXPECT_EQ(Stored().size(), 1u);
}

// The save runs off the window's thread: while it does, the window answers, everything that
// would save again or take the rows being saved out of the list is shut (here and in the history
// window), and detection lists on. Only the rows it was given are saved, once each.
TEST_F(StoreWindowTest, WhileASaveRunsNothingIsSavedTwiceAndDetectionListsOn) {
    StartProgramWithoutTimers();
    ListRows(QStringLiteral("京A123"), 3);
    ASSERT_TRUE(StoreDurable());
    Trigger(Window(), "historyAction");
    HistoryWindow& history = *Find<HistoryWindow>(Window(), "historyWindow");
    while (history.model().canFetchMore({})) history.model().fetchMore({});
    TableOf(history).selectAll();
    ASSERT_EQ(history.selectedRows().size(), 3u);

    saveHeld = false;
    report::SetRecordWriteForTesting(HeldWrite);
    Click(Window(), "saveButton");
    ASSERT_TRUE(WaitFor([] { return saveHeld.load(); }));
    MainWindow& w = Window();
    for (QPushButton* b :
         {Find<QPushButton>(w, "saveButton"), Find<QPushButton>(w, "clearButton"),
          Find<QPushButton>(w, "retrieveButton"), Find<QPushButton>(history, "historySaveButton")})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(Find<QPushButton>(w, "startStopButton")->isEnabled());
    w.show();
    EXPECT_TRUE(w.grab().toImage().save(TestOutputQDir() + "/main-saving.png"));
    Find<QPushButton>(w, "saveButton")->click();
    // Past the shut buttons: the window's own handlers refuse too.
    DetectionPanel* panel = Find<DetectionPanel>(w, "detectionPanel");
    emit panel->saveAsked();
    history.saveSelected();
    emit panel->clearAsked();
    emit panel->retrieveAsked();
    Settle();
    EXPECT_FALSE(panel->retrieving());
    ListRows(QStringLiteral("京A123"), 1);
    EXPECT_EQ(Rows(), 4);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();

    saveGo.release();
    WaitForSave();
    report::SetRecordWriteForTesting(nullptr);
    for (QPushButton* b :
         {Find<QPushButton>(w, "saveButton"), Find<QPushButton>(w, "clearButton"),
          Find<QPushButton>(w, "retrieveButton"), Find<QPushButton>(history, "historySaveButton")})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("保存完成")});
    EXPECT_EQ(TextRecords(), QStringLiteral("1\t京A123 反光标识\t白色\t123.4\t合格\n"
                                            "2\t京A123 反光标识\t红色\t4.2\t不合格\n"
                                            "3\t京A123 反光标识\t黄色\t40.0\t临界状态\n"));
    EXPECT_EQ(Files(QStringLiteral("*.pdf")).size(), 1);
    // The row listed meanwhile is not saved: clearing takes it out of the list as unsaved.
    Click(w, "clearButton");
    ASSERT_TRUE(StoreDurable());
    const std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].state, store::State::kSaved) << i;
    EXPECT_EQ(rows[3].state, store::State::kCleared);
}

// The program ends while a save runs: it waits for the files, and their rows are saved in the
// store, with no box at the end of the run.
TEST_F(StoreWindowTest, TheRunEndingDuringASaveFinishesItAndMarksItsRows) {
    StartProgramWithoutTimers();
    ListRows(QStringLiteral("京A123"), 3);
    saveHeld = false;
    report::SetRecordWriteForTesting(HeldWrite);
    Click(Window(), "saveButton");
    ASSERT_TRUE(WaitFor([] { return saveHeld.load(); }));
    // Held past the second's end, so the lines after the first go into a second text record.
    // The saver's clock is time(), which lags the fine clock by a tick at the second's end.
    const std::time_t heldIn = std::time(nullptr);
    while (std::time(nullptr) == heldIn) QThread::msleep(10);
    // Let go with no event processed: the end is left to the program's.
    saveGo.release();
    StopProgram();
    report::SetRecordWriteForTesting(nullptr);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_EQ(TextRecords().count(u'\n'), 3);
    EXPECT_EQ(Files(QStringLiteral("*.pdf")).size(), 1);
    const std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 3u);
    // The text records are named by the second each line is written in, so a save held across
    // a second's end writes two. Each row names the one text record holding its line and the
    // report; together the rows name every text record the save wrote.
    QSet<QString> named;
    for (const auto& row : rows) {
        EXPECT_EQ(row.state, store::State::kSaved);
        EXPECT_EQ(row.files.filter(QStringLiteral(".pdf")).size(), 1)
            << row.files.join(',').toStdString();
        const QStringList texts = row.files.filter(QStringLiteral(".txt"));
        ASSERT_EQ(texts.size(), 1) << row.files.join(',').toStdString();
        EXPECT_EQ(row.files.size(), 2) << row.files.join(',').toStdString();
        EXPECT_TRUE(QFileInfo(texts[0]).isFile()) << texts[0].toStdString();
        named.insert(QFileInfo(texts[0]).fileName());
    }
    EXPECT_EQ(Files(QStringLiteral("*.txt")).size(), 2);
    EXPECT_EQ(named.size(), 2);
}

// The run ends in its written order. The port is closed before the save is waited for: the save
// is let go only once the trace says the port closed, and an end that waited for the save first
// would hold there for the test write's half minute. Then the save's rows are marked, and with
// them the row listed last, not yet on disk as the end began; the run is marked ended.
TEST_F(StoreWindowTest, TheEndClosesThePortThenFinishesTheSaveThenCommitsTheLastRow) {
    const QString trace = QString::fromStdString(cwd_.File("serial.trace"));
    StartProgramWithoutTimers(trace);
    ListRows(QStringLiteral("京A123"), 2);
    saveHeld = false;
    report::SetRecordWriteForTesting(HeldWrite);
    Click(Window(), "saveButton");
    ASSERT_TRUE(WaitFor([] { return saveHeld.load(); }));
    ListRows(QStringLiteral("京A123"), 1);
    SetFault(sim::Fault(sim::FaultKind::kSilent).Sticky());
    Tick(Window(), "detectionTimer");
    ASSERT_EQ(App().session().pendingJobs(), 1);
    const auto portClosed = [&trace] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(" close ");
    };
    ASSERT_FALSE(portClosed());
    std::atomic<bool> letGoAfterClose{false};
    std::thread watcher([&] {
        QDeadlineTimer deadline(kWaitMs);
        while (!portClosed() && !deadline.hasExpired()) QThread::msleep(5);
        letGoAfterClose = portClosed();
        saveGo.release();
    });
    StopProgram();
    watcher.join();
    report::SetRecordWriteForTesting(nullptr);
    EXPECT_TRUE(letGoAfterClose) << "the end waited for the save before closing the port";
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_EQ(TextRecords().count(u'\n'), 2);
    const std::vector<store::StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].state, store::State::kSaved);
    EXPECT_EQ(rows[1].state, store::State::kSaved);
    EXPECT_EQ(rows[2].state, store::State::kListed);
    ClearFault();
    StartProgramWithoutTimers();
    EXPECT_TRUE(Questions().isEmpty()) << Questions().join('|').toStdString();
}

}  // namespace
