// Retrieving the records stored in the instrument into the result list, page by page.

#include "app/list_box.h"
#include "app/main_window.h"
#include "report/result_row.h"
#include "device/commands.h"
#include "device/record_page.h"
#include "platform/message.h"

namespace {

constexpr int kPages = 100;
constexpr int kAttempts = 4;

}  // namespace

void TForm1::Button19Click(QObject*) {
    RowCount = 0;
    for (QListWidget* list : {ListBox1, ListBox2, ListBox3, ListBox4, ListBox5}) list->clear();
    RowCount = 1;

    for (int p = 0; p < kPages; ++p) {
        uint8_t page[command::kRecordPageSize];
        int dataLength = 0;
        bool read = false;
        for (int attempt = 0; attempt < kAttempts && !read; ++attempt) {
            std::fill(std::begin(page), std::end(page), uint8_t{0});
            read = Meter.ReadRecords(page, static_cast<uint8_t>(p), &dataLength) >= 0;
        }
        if (!read) {
            RepaintResults();
            ShowMessage(QStringLiteral("数据导出失败"));
            return;
        }
        if (record_page::IsEndMarker(page, dataLength)) break;

        const results::RecordPage records = results::DecodeRecordPage(page);
        for (const results::ResultRow& row : records.rows) {
            for (QListWidget* list : {ListBox1, ListBox2, ListBox3, ListBox4, ListBox5})
                listbox::SetTopIndex(list, list->count() - 1);
            AppendRow(QString::asprintf("%i", RowCount), records.name, row.colour, row.valueText(),
                      row.verdict);
            ++RowCount;
        }
        RepaintResults();
    }
    RepaintResults();
}

// The retrieval holds the thread for up to half a minute; a synchronous repaint (no input, no
// timer ticks) lets the operator watch the rows arrive.
void TForm1::RepaintResults() {
    if (!isVisible()) return;
    for (QListWidget* list : {ListBox1, ListBox2, ListBox3, ListBox4, ListBox5}) {
        list->doItemsLayout();
        list->viewport()->repaint();
    }
    Label6->repaint();
}
