// The results store behind the table: every row is committed as it is listed, on the store's own
// thread; what becomes of it (saved, cleared) follows. The window only queues work and shows the
// store's signals: measuring never waits on the disk, and no row leaves the table when the store
// cannot keep it.

#include <QSet>

#include <algorithm>
#include <cstdio>

#include "app/detection_panel.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/status_box.h"
#include "platform/font_color.h"
#include "platform/message.h"
#include "platform/worker.h"
#include "store/history.h"
#include "store/problem.h"
#include "store/result_store.h"

namespace {

QString RestoreQuestion(int rows) {
    return QStringLiteral("上次有 %1 条检测结果未保存，是否恢复到列表？").arg(rows);
}

}  // namespace

void MainWindow::followStore() {
    // Its signals come from the store's thread: taken there, carried here.
    connect(
        store_, &store::ResultStore::writeFailed, this,
        [this](const store::Problem& problem) {
            platform::Worker::Post(this, [this, problem] { storeFailed(problem); });
        },
        Qt::DirectConnection);
    connect(
        store_, &store::ResultStore::writeRecovered, this,
        [this] { platform::Worker::Post(this, [this] { storeRecovered(); }); },
        Qt::DirectConnection);
    connect(
        store_, &store::ResultStore::workRefused, this,
        [this](const store::Problem& problem) {
            platform::Worker::Post(this, [detail = problem.detail] {
                std::fprintf(stderr, "keltavo: the results store refused a row: %s\n",
                             detail.toLocal8Bit().constData());
            });
        },
        Qt::DirectConnection);
    connect(
        store_, &store::ResultStore::movedAside, this,
        [this](const QString& damaged, const QString& fresh) {
            platform::Worker::Post(
                this, [damaged, fresh] { ShowMessage(store::MovedAsideText(damaged, fresh)); });
        },
        Qt::DirectConnection);
    // What the last run left is read off the UI thread; the question comes once the window is up.
    const QString path = store_->Path();
    const QUuid run = store_->RunId();
    const QString program = store_->Program();
    leftListedReader_ = std::make_unique<platform::Worker>();
    leftListedReader_->Run([this, path, run, program] {
        store::History history(path);
        std::vector<store::StoredRow> left = history.LeftListed(program, run);
        platform::Worker::Post(this, [this, left = std::move(left)] { offerRestore(left); });
    });
}

void MainWindow::offerRestore(const std::vector<store::StoredRow>& left) {
    restoreChecked_ = true;
    if (left.empty()) return;
    // Not restoring leaves them listed under the run that was cut short: the history keeps them.
    if (!platform::Choose(RestoreQuestion(static_cast<int>(left.size())), QStringLiteral("恢复"),
                          QStringLiteral("不恢复")))
        return;
    listStoredRows(left);
    // Detection goes on where it was cut off: under the plate and type it was measuring.
    const auto last = std::find_if(left.rbegin(), left.rend(),
                                   [](const store::StoredRow& row) { return !row.retrieved; });
    if (last == left.rend()) return;
    detection_->resume(last->plate, last->sheeting);
}

void MainWindow::openHistory() {
    if (!history_) {
        history_ = std::make_unique<HistoryWindow>(
            *store_, *saver_,
            [this](const std::vector<store::StoredRow>& rows) { loadStoredRows(rows); }, this,
            siteConfig_);
        history_->setKnownPassLimits([this] {
            std::map<QString, report::PassLimit> known;
            for (const auto& [code, limits] : state_.passLimits)
                known[results::ColourName(static_cast<uint8_t>(code))] = {limits.upper,
                                                                          limits.lower};
            return known;
        });
    }
    history_->show();
    history_->raise();
    history_->activateWindow();
}

void MainWindow::listStoredRows(const std::vector<store::StoredRow>& rows) {
    // A retrieval must not have the list change under it.
    if (retrieving()) {
        ShowMessage(QStringLiteral("正在数据导出，请稍后再载入列表"));
        return;
    }
    std::vector<store::StoredRow> adopted;
    std::vector<results::ResultRow> listed;
    std::vector<QUuid> ids;
    std::vector<bool> saved;
    const std::vector<QUuid>& present = resultModel_->ids();
    for (const store::StoredRow& row : rows) {
        // Already in the list: not twice.
        if (std::find(present.begin(), present.end(), row.id) != present.end()) continue;
        adopted.push_back(row);
        listed.push_back(row.ToResultRow());
        ids.push_back(row.id);
        saved.push_back(row.state == store::State::kSaved);
    }
    if (adopted.empty()) return;
    resultModel_->addNumbered(listed, ids, saved);
    store_->Adopt(adopted);
    detection_->showLastRow();
}

void MainWindow::loadStoredRows(std::vector<store::StoredRow> rows) {
    if (retrieving()) {
        ShowMessage(QStringLiteral("正在数据导出，请稍后再载入列表"));
        return;
    }
    const std::vector<QUuid>& present = resultModel_->ids();
    const QSet<QUuid> listed(present.begin(), present.end());
    QSet<QUuid> taken;
    std::vector<store::StoredRow> fresh;
    fresh.reserve(rows.size());
    int already = 0;
    int sequence = resultModel_->list().LastSequence();
    for (store::StoredRow& row : rows) {
        if (listed.contains(row.id) || taken.contains(row.id)) {
            ++already;
            continue;
        }
        taken.insert(row.id);
        // The store keeps the number the list gives it, so that a restore after a crash finds
        // the list as it was.
        row.sequence = ++sequence;
        fresh.push_back(std::move(row));
    }
    if (!fresh.empty()) {
        std::vector<results::ResultRow> shown;
        std::vector<QUuid> ids;
        std::vector<bool> saved;
        shown.reserve(fresh.size());
        ids.reserve(fresh.size());
        saved.reserve(fresh.size());
        for (const store::StoredRow& row : fresh) {
            shown.push_back(row.ToResultRow());
            ids.push_back(row.id);
            saved.push_back(row.state == store::State::kSaved);
        }
        resultModel_->addNumbered(shown, ids, saved);
        store_->Adopt(fresh);
        detection_->showLastRow();
    }
    if (already > 0 && fresh.empty())
        ShowMessage(QStringLiteral("所选的 %1 条记录都已在列表中，未重复载入").arg(already));
    else if (already > 0)
        ShowMessage(QStringLiteral("已载入 %1 条；另有 %2 条已在列表中，未重复载入")
                        .arg(fresh.size())
                        .arg(already));
}

void MainWindow::keepMeasurement(const uint8_t* data, const results::ResultRow& row,
                                 const QUuid& id) {
    store::StoredRow stored =
        store::MeasurementRow(store::Source::kDetection, data, row.sequence, row.plate);
    stored.id = id;
    stored.port = QString::fromLocal8Bit(state_.portName);
    stored.deviceNumber = state_.deviceNumber;
    store_->List(std::move(stored));
}

std::vector<QUuid> MainWindow::keepRecords(const results::RecordPage& page, int firstSequence) {
    std::vector<QUuid> ids;
    int sequence = firstSequence;
    for (results::ResultRow row : page.rows) {
        row.sequence = sequence++;
        // Stamped with the time it was retrieved.
        store::StoredRow stored = store::RowFromListed(store::Source::kRetrieval, true, row);
        stored.port = QString::fromLocal8Bit(state_.portName);
        stored.deviceNumber = state_.deviceNumber;
        ids.push_back(stored.id);
        store_->List(std::move(stored));
    }
    return ids;
}

void MainWindow::clearResults() {
    if (saving() || !unsavedRowsMayLeave()) return;
    clearUnsavedInStore();
    resultModel_->clear();
}

void MainWindow::clearUnsavedInStore() {
    const std::vector<QUuid> ids = resultModel_->unsavedIds();
    if (!ids.empty()) store_->MarkCleared(ids);
}

bool MainWindow::unsavedRowsMayLeave() {
    const int unsaved = resultModel_->unsavedRows();
    if (unsaved == 0 || statusBox_->storeNotice().isEmpty()) return true;
    ShowMessage(QStringLiteral("结果库现在无法写入，列表中 %1 条未保存的检测结果只在列表中，"
                               "请先数据保存。")
                    .arg(unsaved));
    return false;
}

void MainWindow::storeFailed(const store::Problem& problem) {
    const QString full = store::ProblemText(problem);
    statusBox_->showStoreNotice(
        QStringLiteral("结果库：未能写入（%1），结果仍在列表中").arg(store::ProblemReason(problem)),
        full);
    std::fprintf(stderr, "keltavo: %s (%s)\n", full.toLocal8Bit().constData(),
                 problem.detail.toLocal8Bit().constData());
}

void MainWindow::storeRecovered() {
    statusBox_->showStoreNotice({}, {});
}
