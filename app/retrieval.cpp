// Retrieving the records stored in the instrument into the result table, page by page. The page
// loop runs on the session's worker; each page is listed as it arrives, and a second press of
// the button (now "停止") stops the loop after the page in flight.

#include "app/main_window.h"
#include "platform/message.h"
#include "session/instrument_session.h"
#include "session/record_retrieval.h"

namespace {

const QString kRetrieve = QStringLiteral("数据导出");
const QString kStopRetrieval = QStringLiteral("停止");

}  // namespace

void MainWindow::retrieveRecords() {
    if (retrieval_) {
        retrieval_->stop->store(true);
        retrieveButton->setEnabled(false);
        return;
    }
    retrieval_ = std::make_unique<Retrieval>();
    retrieveButton->setText(kStopRetrieval);
    showRetrievalProgress();
    // The list must not change under the loop: no clearing, saving or detection meanwhile.
    for (QPushButton* b : {startStopButton, clearButton, saveButton}) b->setEnabled(false);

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
        resultModel_->beginRetrieval();
        retrieval_->listCleared = true;
    }
    resultModel_->addRecordPage(page.records);
    resultTable->scrollToBottom();
    if (!page.endMarker) ++retrieval_->pagesListed;
    showRetrievalProgress();
}

// A hundred pages take a while; the operator sees them come.
void MainWindow::showRetrievalProgress() {
    const int rows = retrieval_->listCleared ? resultModel_->rowCount() : 0;
    retrievalProgressLabel->setText(
        QStringLiteral("正在导出：%1 页，%2 行").arg(retrieval_->pagesListed).arg(rows));
    retrievalProgressLabel->show();
}

void MainWindow::retrievalEnded(const records::RetrievalSummary& summary) {
    retrieval_.reset();
    retrievalProgressLabel->hide();
    retrievalProgressLabel->clear();
    retrieveButton->setText(kRetrieve);
    for (QPushButton* b : {retrieveButton, startStopButton, clearButton, saveButton})
        b->setEnabled(true);
    if (summary.end == records::RetrievalEnd::kPageFailed)
        ShowMessage(QStringLiteral("数据导出失败"));
}
