// Saving the result table: a text record per row, then the PDF report.

#include "app/main_window.h"
#include "platform/message.h"
#include "report/record_line.h"
#include "report/save_results.h"

void MainWindow::saveResults() {
    const report::SaveOutcome outcome =
        report::SaveResults(results().Rows(), plateEdit->text(), QStringLiteral("."));
    if (outcome.recordsFailed > 0) ShowMessage(QString::fromUtf8(report::kRecordOpenFailedMessage));
    ShowMessage(report::SaveMessage(outcome.pdf));
}
