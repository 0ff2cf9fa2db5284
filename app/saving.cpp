// Saving the result list: a text record per row, then the PDF report.

#include <ctime>
#include <vector>

#include "app/main_window.h"
#include "platform/message.h"
#include "report/list_items.h"
#include "report/pdf_report.h"
#include "report/record_line.h"

void TForm1::Button17Click(QObject*) {
    // The count is read again before each row: a failure box lets Timer2 add rows meanwhile.
    for (int r = 0; r < ListBox1->count(); ++r) {
        SaveRecordLine(report::ParseSequenceItem(ListBox1->item(r)->text()),
                       ListBox2->item(r)->text(), ListBox3->item(r)->text(),
                       ListBox5->item(r)->text(),
                       report::ParseValueItem(ListBox4->item(r)->text()));
    }
    std::vector<report::Row> rows;
    for (int r = 0; r < ListBox1->count(); ++r) {
        rows.push_back({ListBox1->item(r)->text(), ListBox2->item(r)->text(),
                        ListBox3->item(r)->text(), ListBox4->item(r)->text(),
                        ListBox5->item(r)->text()});
    }
    const report::PdfResult result =
        report::WritePdfReport(Edit1->text(), rows, std::time(nullptr));
    ShowMessage(report::SaveMessage(result));
}

void TForm1::SaveRecordLine(int32_t sequence, QString plate, QString colour, QString verdict,
                            float value) {
    switch (report::AppendRecordLine(sequence, plate, colour, verdict, value, std::time(nullptr))
                .outcome) {
        case report::RecordWrite::kWritten:
            break;
        case report::RecordWrite::kOpenFailed:
            ShowMessage(QString::fromUtf8(report::kRecordOpenFailedMessage));
            break;
        case report::RecordWrite::kWriteFailed:
            ShowMessage(QString::fromUtf8(report::kRecordWriteFailedMessage));
            break;
    }
}
