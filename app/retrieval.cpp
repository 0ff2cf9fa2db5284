// Retrieving the records stored in the instrument into the result table, page by page. The page
// loop runs on the session's worker; each page is listed as it arrives, and a second press of
// the button (now "停止") stops the loop after the page in flight.

#include "app/detection_panel.h"
#include "app/main_window.h"
#include "app/status_box.h"
#include "platform/message.h"
#include "session/instrument_session.h"
#include "session/record_retrieval.h"

namespace {

QString ReplaceQuestion(int unsaved) {
    return QStringLiteral(
               "数据导出会用仪器中的记录替换列表：%1 条未保存的检测结果将离开列表，"
               "它们仍保存在历史记录中。是否继续？")
        .arg(unsaved);
}

}  // namespace

void MainWindow::retrieveRecords() {
    if (retrieval_) {
        retrieval_->stop->store(true);
        detection_->setRetrievalStopping();
        return;
    }
    if (saving()) return;
    // The rows it replaces stay in the history, but the operator hears it first.
    if (!unsavedRowsMayLeave()) return;
    if (const int unsaved = resultModel_->unsavedRows();
        unsaved > 0 && !platform::Confirm(ReplaceQuestion(unsaved)))
        return;
    retrieval_ = std::make_unique<Retrieval>();
    detection_->setRetrieving(true);
    showRetrievalProgress();

    QPointer<QObject> self(this);
    session_.run<records::RetrievalSummary>(
        [self, stop = retrieval_->stop](InstrumentLink& link) {
            return records::RetrievePages(
                link.instrument,
                [&link, self](const records::RetrievedPage& page) {
                    link.post(self, [self, page] {
                        static_cast<MainWindow*>(self.data())->listRecordPage(page);
                    });
                },
                [stop] { return stop->load(); });
        },
        this, [this](const records::RetrievalSummary& summary) { retrievalEnded(summary); });
}

void MainWindow::listRecordPage(const records::RetrievedPage& page) {
    // Only now does the list give way: a retrieval that gets no page leaves it as it was.
    if (!retrieval_->listCleared) {
        clearUnsavedInStore();
        resultModel_->beginRetrieval();
        retrieval_->listCleared = true;
    }
    resultModel_->addRecordPage(page.records,
                                keepRecords(page.records, resultModel_->rowCount() + 1));
    detection_->showLastRow();
    if (!page.endMarker) ++retrieval_->pagesListed;
    showRetrievalProgress();
}

// A hundred pages take a while; the operator sees them come.
void MainWindow::showRetrievalProgress() {
    const int rows = retrieval_->listCleared ? resultModel_->rowCount() : 0;
    statusBox_->showRetrievalProgress(
        QStringLiteral("正在导出：%1 页，%2 行").arg(retrieval_->pagesListed).arg(rows));
}

void MainWindow::retrievalEnded(const records::RetrievalSummary& summary) {
    retrieval_.reset();
    statusBox_->showRetrievalProgress({});
    detection_->setRetrieving(false);
    // A save from the history window may have started meanwhile.
    savingChanged(saving());
    if (summary.end == records::RetrievalEnd::kPageFailed)
        ShowMessage(QStringLiteral("数据导出失败"));
}
