// The window with a station's server: the sync's indicator beside the link indicator, and the
// history window's site view, against a real PostgreSQL server of the test's own and the
// least-privileged role the laptops use.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSqlQuery>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>

#include "app/history_chart.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/status_box.h"
#include "session/instrument_session.h"
#include "store/result_store.h"
#include "store/site_config.h"
#include "store/site_history_model.h"
#include "store/site_server.h"
#include "store/site_sync.h"
#include "tests/app_support/app_fixture.h"
#include "tests/app_support/controls.h"
#include "tests/app_support/history_controls.h"
#include "tests/support/postgres_server.h"
#include "tests/support/silent_server.h"
#include "tests/support/site_database.h"
#include "tests/support/test_output_qt.h"
#include "tests/support/working_dir.h"

namespace {

// Runs the main window and its history window while rows kept in a local store are synced to a
// PostgreSQL server. The base fixture moves the process into a temporary folder and can write
// site.ini beside the program; the derived one also starts a server, builds roles and schema, and
// writes a complete site.ini. The program is started by each test itself, so the configuration is
// in place first. From then on rows go into the store, the sync carries them to the server, and
// the tests process events until the indicator, the server's count or a model shows the expected
// state.
constexpr int kWaitMs = 20000;

// Events processed meanwhile: the window's signals are queued.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return done();
}

// The value follows the sequence number, so rows of one batch differ: sequence 3 gives 1003.
store::StoredRow Row(int sequence, const QString& plate) {
    return store::NewRow(store::Source::kDetection, false, sequence, plate, QStringLiteral("W"),
                         1000 + sequence, 1);
}

void Keep(store::ResultStore& s, int count, int first, const QString& plate,
          const QString& deviceNumber = {}) {
    store::Ticket last = 0;
    for (int i = 0; i < count; ++i) {
        store::StoredRow row = Row(first + i, plate);
        row.deviceNumber = deviceNumber;
        last = s.List(row);
    }
    ASSERT_TRUE(s.WaitDurable(last, kWaitMs));
}

class SiteWindowTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(cwd_.Enter());
    }
    void TearDown() override {
        AppFixture::TearDown();
        ASSERT_TRUE(cwd_.Leave());
    }
    void WriteSiteIni(const std::string& text) {
        ASSERT_TRUE(WriteSiteIniFile(ProgramDir() + "/site.ini", text));
    }
    QString Indicator() { return Find<StatusBox>(Window(), "statusBox")->siteText(); }

    // The sync's label whole in its room, clear of the retrieval's progress and of the
    // indicator's text, at the design size, enlarged, and with a port name longer than the
    // indicator can show; each state rendered for a person to look at. A text said whole
    // (`whole`) may stand where the progress would, while it is not shown, and leaves the
    // indicator its state.
    void CheckIndicatorLayout(const QString& name, bool whole = false) {
        MainWindow& w = Window();
        w.show();
        QCoreApplication::processEvents();
        const QByteArray longName =
            "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_"
            "Controller_D_0123456789ABCDEF-if00-port0";
        for (const bool longPort : {false, true}) {
            if (longPort)
                emit App().session().linkChanged(LinkState::kConnected, longName,
                                                 QStringLiteral("/dev/ttyUSB0"));
            for (const QSize extra : {QSize(0, 0), QSize(300, 200)}) {
                w.resize(w.size() + extra);
                QCoreApplication::processEvents();
                SCOPED_TRACE(longPort ? "long port name" : "short port name");
                SCOPED_TRACE(extra.width());
                const QRect site = Find<QLabel>(w, "siteLabel")->geometry();
                const QFontMetrics metrics(Find<QLabel>(w, "siteLabel")->font());
                EXPECT_LE(metrics.horizontalAdvance(Find<QLabel>(w, "siteLabel")->text()),
                          site.width())
                    << Find<QLabel>(w, "siteLabel")->text().toStdString();
                if (!whole || Find<QLabel>(w, "retrievalProgressLabel")->isVisible()) {
                    EXPECT_GE(site.left(),
                              Find<QLabel>(w, "retrievalProgressLabel")->geometry().right());
                }
                EXPECT_GT(site.left(), Find<QLabel>(w, "statusLabel")->geometry().right());
                EXPECT_TRUE(Find<QLabel>(w, "linkLabel")->text().startsWith(QStringLiteral("● ")))
                    << Find<QLabel>(w, "linkLabel")->text().toStdString();
                const int linkText = QFontMetrics(Find<QLabel>(w, "linkLabel")->font())
                                         .horizontalAdvance(Find<QLabel>(w, "linkLabel")->text());
                EXPECT_LT(site.right(), Find<QLabel>(w, "linkLabel")->geometry().right() - linkText)
                    << Find<QLabel>(w, "linkLabel")->text().toStdString();
                EXPECT_LE(site.bottom(), Find<QGroupBox>(w, "statusBox")->contentsRect().bottom());
                EXPECT_TRUE(w.grab().save(TestOutputQDir() +
                                          QStringLiteral("/site_%1_%2_%3.png")
                                              .arg(name, longPort ? u"long-port" : u"port",
                                                   extra.isEmpty() ? u"design" : u"enlarged")));
                w.resize(w.size() - extra);
                QCoreApplication::processEvents();
            }
        }
    }

    WorkingDir cwd_;
};

TEST_F(SiteWindowTest, WithoutSiteIniNothingIsShownAndTheHistoryHasNoSiteView) {
    StartProgramWithoutTimers();
    EXPECT_EQ(Indicator(), QString());
    EXPECT_TRUE(Find<QLabel>(Window(), "siteLabel")->isHidden());
    EXPECT_EQ(App().siteConfig(), nullptr);
    Trigger(Window(), "historyAction");
    EXPECT_EQ(
        Find<HistoryWindow>(Window(), "historyWindow")->findChild<QComboBox*>("historyScopeCombo"),
        nullptr);
    EXPECT_EQ(Find<HistoryWindow>(Window(), "historyWindow")->siteModel(), nullptr);
}

TEST_F(SiteWindowTest, AnIncompleteSiteIniSaysWhatIsMissingAndSyncsNothing) {
    WriteSiteIni("[Site]\nconnection=service=keltavo\n");
    StartProgramWithoutTimers();
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("站点库：无法连接（")))
        << Indicator().toStdString();
    EXPECT_TRUE(Indicator().contains(QStringLiteral("station="))) << Indicator().toStdString();
    EXPECT_FALSE(Find<QLabel>(Window(), "siteLabel")->isHidden());
    EXPECT_EQ(Find<QLabel>(Window(), "siteLabel")->toolTip(), Indicator());
    EXPECT_EQ(App().siteConfig(), nullptr);
    CheckIndicatorLayout(QStringLiteral("incomplete"));
}

TEST_F(SiteWindowTest, ASiteIniOthersCanWriteIsRefusedNamingTheFix) {
    WriteSiteIni("[Site]\nconnection=host=db.station.example\nstation=北京站\n");
    ASSERT_EQ(chmod((ProgramDir() + "/site.ini").c_str(), 0666), 0);
    StartProgramWithoutTimers();
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("站点库：无法连接（")))
        << Indicator().toStdString();
    EXPECT_TRUE(Indicator().contains(QStringLiteral("chmod go-w"))) << Indicator().toStdString();
    EXPECT_EQ(Find<QLabel>(Window(), "siteLabel")->toolTip(), Indicator());
    EXPECT_EQ(App().siteConfig(), nullptr);
}

// A server that takes the connection and never answers it, with a connect timeout longer than
// anyone waits: the end gives the sync its two seconds for the last row, and no more.
TEST_F(SiteWindowTest, TheEndWaitsNoLongerForAServerThatTakesTheConnectionAndNeverAnswers) {
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    WriteSiteIni("[Site]\nconnection=host=127.0.0.1 port=" + std::to_string(silent.Port()) +
                 " dbname=keltavo user=keltavo_app connect_timeout=600\nstation=北京站\n"
                 "laptop=laptop-a\n");
    StartProgramWithoutTimers();
    ASSERT_NE(App().siteConfig(), nullptr);
    Keep(App().resultStore(), 1, 1, QStringLiteral("京A1"));
    ASSERT_TRUE(WaitFor([&] { return silent.Reached(); }));
    QElapsedTimer end;
    end.start();
    StopProgram();
    std::printf("the end took %lld ms while the sync was connecting\n",
                static_cast<long long>(end.elapsed()));
    // A generous ceiling over the sync's time: the rest of the end takes its own on a busy
    // machine.
    EXPECT_LT(end.elapsed(), Program::kSyncEndMs + 3000);
}

class SiteServerWindowTest : public SiteWindowTest {
  protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server_.Start()) << server_.Error();
        ASSERT_EQ(site_.Make(), "");
        WriteSiteIni(site_.SiteIni("北京站", "laptop-a"));
    }

    qint64 ServerRows() {
        store::SiteConnection c;
        if (!c.Open(site_.Owner())) return -1;
        QSqlQuery query(c.Db());
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM keltavo.results")) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    }

    PostgresServer server_;
    SiteDatabase site_{server_};
};

TEST_F(SiteServerWindowTest, TheIndicatorFollowsTheSyncThroughAnOutage) {
    StartProgramWithoutTimers();
    ASSERT_NE(App().siteConfig(), nullptr);
    store::ResultStore& local = App().resultStore();
    Keep(local, 4, 1, QStringLiteral("京A1"));
    ASSERT_TRUE(WaitFor([&] {
        return ServerRows() == 4 && Indicator() == QStringLiteral("站点库：已同步");
    })) << Indicator().toStdString();
    EXPECT_EQ(Find<QLabel>(Window(), "siteLabel")->text(), QStringLiteral("站点库：已同步"));
    EXPECT_FALSE(Find<QLabel>(Window(), "siteLabel")->isHidden());
    CheckIndicatorLayout(QStringLiteral("synced"));

    // The server gone: rows wait, counted, with the reason the server cannot be reached.
    ASSERT_TRUE(server_.Stop()) << server_.Error();
    Keep(local, 3, 5, QStringLiteral("京A2"));
    ASSERT_TRUE(WaitFor([&] {
        return Indicator().startsWith(QStringLiteral("站点库：3 条待上传，无法连接（")) &&
               Indicator().endsWith(QStringLiteral("）")) &&
               Indicator().size() > QStringLiteral("站点库：3 条待上传，无法连接（）").size();
    })) << Indicator().toStdString();
    EXPECT_EQ(Find<QLabel>(Window(), "siteLabel")->toolTip(), Indicator());
    CheckIndicatorLayout(QStringLiteral("pending"));

    // Back: they go by themselves, each once.
    ASSERT_TRUE(server_.Start()) << server_.Error();
    ASSERT_TRUE(WaitFor([&] { return Indicator() == QStringLiteral("站点库：已同步"); }, 90000))
        << Indicator().toStdString();
    EXPECT_EQ(ServerRows(), 7);
}

// At the end the sync is given up to its two seconds for what the store committed last: a row
// listed just before the end is on the server after it. With the server gone, the end does not
// wait on it beyond that time.
TEST_F(SiteServerWindowTest, TheEndTakesTheLastRowToTheServerAndWaitsNoLongerForOneGone) {
    StartProgramWithoutTimers();
    store::ResultStore& local = App().resultStore();
    Keep(local, 2, 1, QStringLiteral("京A1"));
    ASSERT_TRUE(WaitFor([&] {
        return ServerRows() == 2 && Indicator() == QStringLiteral("站点库：已同步");
    })) << Indicator().toStdString();
    local.List(Row(3, QStringLiteral("京A1")));
    StopProgram();
    EXPECT_EQ(ServerRows(), 3);

    ASSERT_TRUE(server_.Stop()) << server_.Error();
    StartProgramWithoutTimers();
    Keep(App().resultStore(), 1, 4, QStringLiteral("京A2"));
    ASSERT_TRUE(WaitFor([&] {
        return Indicator().startsWith(QStringLiteral("站点库：1 条待上传，无法连接（"));
    })) << Indicator().toStdString();
    QElapsedTimer end;
    end.start();
    StopProgram();
    // A generous ceiling over the sync's time: the rest of the end takes its own on a busy
    // machine.
    EXPECT_LT(end.elapsed(), Program::kSyncEndMs + 3000);
}

TEST_F(SiteServerWindowTest, ARefusedPasswordIsSaidWholeInTheStatusBox) {
    Sql(site_.Super(), {"CREATE ROLE keltavo_wrong LOGIN PASSWORD 'the-right-one'"});
    server_.AddPassword("keltavo_wrong", "a-wrong-one");
    WriteSiteIni("[Site]\nconnection=" + server_.Connection("keltavo_wrong", "keltavo") +
                 "\nstation=北京站\nlaptop=laptop-a\n");
    StartProgramWithoutTimers();
    Keep(App().resultStore(), 2, 1, QStringLiteral("京A1"));
    const QString said = QStringLiteral(
        "站点库：密码被拒绝（password authentication failed for user \"keltavo_wrong\"）");
    ASSERT_TRUE(WaitFor([&] { return Indicator() == said; })) << Indicator().toStdString();
    ASSERT_TRUE(WaitFor([&] {
        return Find<QLabel>(Window(), "siteLabel")->toolTip().contains(u"2 条待上传");
    })) << Find<QLabel>(Window(), "siteLabel")->toolTip().toStdString();
    Window().show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Find<QLabel>(Window(), "siteLabel")->text(), said) << "whole, not cut";
    CheckIndicatorLayout(QStringLiteral("password-refused"), true);
    // With the long port name of the layout check the indicator gave way, not the reason.
    EXPECT_EQ(Find<QLabel>(Window(), "siteLabel")->text(), said);
}

TEST_F(SiteServerWindowTest, TheSiteViewShowsEveryLaptopAndKeepsTheOthersReadOnly) {
    // Another laptop of the station, with a store of its own.
    ScopedTempDir other("keltavo-laptop-b");
    const QString otherPath = QString::fromStdString(other.File("results.sqlite"));
    {
        store::ResultStore otherStore(otherPath, QStringLiteral("keltavo"));
        otherStore.Start();
        // The twelve characters an instrument's number holds.
        Keep(otherStore, 2, 1, QStringLiteral("沪B9"), QStringLiteral("KT2024000123"));
        store::SiteConfig config{
            QString::fromStdString(server_.Connection("keltavo_app", "keltavo")),
            QStringLiteral("北京站"), QStringLiteral("laptop-b")};
        store::SiteSync sync(otherPath, config);
        sync.Start();
        ASSERT_TRUE(WaitFor([&] { return sync.Status().kind == store::SiteStatus::Kind::kSynced; }))
            << store::SiteStatusText(sync.Status()).toStdString();
    }
    StartProgramWithoutTimers();
    Keep(App().resultStore(), 3, 1, QStringLiteral("京A1"));
    ASSERT_TRUE(WaitFor([&] {
        return ServerRows() == 5 && Indicator() == QStringLiteral("站点库：已同步");
    })) << Indicator().toStdString();

    Trigger(Window(), "historyAction");
    HistoryWindow& h = *Find<HistoryWindow>(Window(), "historyWindow");
    ASSERT_NE(Find<QComboBox>(h, "historyScopeCombo"), nullptr);
    // This laptop's own view as before.
    EXPECT_FALSE(h.showingSite());
    EXPECT_EQ(TableOf(h).model()->rowCount(), 3);
    EXPECT_FALSE(Find<QLineEdit>(h, "historyStationEdit")->isEnabled());

    Find<QComboBox>(h, "historyScopeCombo")
        ->setCurrentIndex(
            Find<QComboBox>(h, "historyScopeCombo")->findText(QStringLiteral("全站")));
    ASSERT_TRUE(h.showingSite());
    store::SiteHistoryModel& site = *h.siteModel();
    ASSERT_TRUE(WaitFor([&] { return !site.Loading() && site.rowCount() == 5; }))
        << site.rowCount();
    EXPECT_EQ(TableOf(h).model(), &site);
    EXPECT_TRUE(Find<QLabel>(h, "historyCountsLabel")->text().startsWith(QStringLiteral("共 5 条")))
        << Find<QLabel>(h, "historyCountsLabel")->text().toStdString();
    EXPECT_EQ(site.headerData(store::SiteHistoryModel::kStationColumn, Qt::Horizontal).toString(),
              QStringLiteral("站点"));
    int own = 0;
    for (int r = 0; r < site.rowCount(); ++r) {
        const QString laptop =
            site.index(r, store::SiteHistoryModel::kLaptopColumn).data().toString();
        EXPECT_EQ(site.index(r, store::SiteHistoryModel::kStationColumn).data().toString(),
                  QStringLiteral("北京站"));
        EXPECT_EQ(site.IsOwn(r), laptop == QStringLiteral("laptop-a")) << laptop.toStdString();
        own += site.IsOwn(r);
    }
    EXPECT_EQ(own, 3);
    h.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.grab().save(TestOutputQDir() + QStringLiteral("/site_history.png")));
    // Every column, the last (上传账号) too, in the window's width.
    EXPECT_EQ(TableOf(h).horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(site.headerData(store::SiteHistoryModel::kPushedByColumn, Qt::Horizontal).toString(),
              QStringLiteral("上传账号"));
    EXPECT_EQ(site.index(0, store::SiteHistoryModel::kPushedByColumn).data().toString(),
              QStringLiteral("keltavo_app"));
    // The device number whole, not cut to "KT202400…".
    const int device = store::HistoryModel::kDeviceColumn;
    EXPECT_GE(TableOf(h).columnWidth(device),
              TableOf(h).fontMetrics().horizontalAdvance(QStringLiteral("KT2024000123")) + 6);

    // 图表 over the site's rows, every laptop's; it follows the site's filter while shown.
    Find<QPushButton>(h, "historyChartButton")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(ChartOf(h).rowCount(), 5);
    EXPECT_EQ(ChartOf(h).view()->data().rows, 5);
    EXPECT_FALSE(ChartOf(h).describe(0).isEmpty());

    // Another laptop's rows are not saved or listed from here: a box says why, nothing changes.
    ClearMessages();
    TableOf(h).selectAll();
    const int listed = Rows();
    Find<QPushButton>(h, "historyListButton")->click();
    Find<QPushButton>(h, "historySaveButton")->click();
    ASSERT_EQ(Messages().size(), 2) << Messages().join(u'|').toStdString();
    for (const QString& m : Messages())
        EXPECT_TRUE(m.contains(QStringLiteral("其他电脑"))) << m.toStdString();
    EXPECT_EQ(Rows(), listed);

    // Filtered to this laptop, its own rows go back into the list.
    Find<QLineEdit>(h, "historyLaptopEdit")->setText(QStringLiteral("laptop-a"));
    h.applyFilter();
    ASSERT_TRUE(WaitFor([&] { return !site.Loading() && site.rowCount() == 3; }))
        << site.rowCount();
    QCoreApplication::processEvents();
    EXPECT_EQ(ChartOf(h).rowCount(), 3);
    Find<QPushButton>(h, "historyChartButton")->click();
    ClearMessages();
    TableOf(h).selectAll();
    Find<QPushButton>(h, "historyListButton")->click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'|').toStdString();
    EXPECT_EQ(Rows(), listed + 3);

    Find<QLineEdit>(h, "historyLaptopEdit")->setText(QStringLiteral("laptop-b"));
    h.applyFilter();
    ASSERT_TRUE(WaitFor([&] { return !site.Loading() && site.rowCount() == 2; }))
        << site.rowCount();
    EXPECT_FALSE(site.IsOwn(0));

    // Back to this laptop's view: its own store again.
    Find<QComboBox>(h, "historyScopeCombo")
        ->setCurrentIndex(
            Find<QComboBox>(h, "historyScopeCombo")->findText(QStringLiteral("本机")));
    EXPECT_EQ(TableOf(h).model(), &h.model());
    EXPECT_TRUE(WaitFor([&] { return TableOf(h).model()->rowCount() == 3; }));
}

}  // namespace
