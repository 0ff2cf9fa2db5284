// The PDF report from arbitrary row texts, written into a scratch folder: every report saves,
// under the name the rules give, and leaves nothing else behind. Bounded to a few distinct rows
// (repeated onto a second page at most), since each report is a whole document.
//
// Input: flags (bit n: row n's plate gets a sheeting type), repeat count, time (4 bytes), then
// UTF-16 texts split at U+FFFF: the edit text and five texts per row.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "report/pdf_layout.h"
#include "report/pdf_report.h"
#include "report/report_name.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

constexpr int kDistinctRows = 4;
constexpr int kMostRows = report::kRowsPerPage + 3;

std::unique_ptr<QTemporaryDir> folder;

}  // namespace

KELTAVO_FUZZ_INIT(report_pdf) {
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                             QStringLiteral("/keltavo-fuzz-pdf-XXXXXX"));
    FUZZ_CHECK(folder->isValid());
}

KELTAVO_FUZZ_TARGET(report_pdf) {
    fuzz::ByteReader in(data, size);
    const uint8_t flags = in.Byte();
    const int total = in.Byte() % (kMostRows + 1);
    const auto now = static_cast<std::time_t>(in.U16() | (static_cast<uint32_t>(in.U16()) << 16));
    const std::vector<uint8_t> rest = in.Rest();
    const QStringList texts = fuzz::Utf16Parts(rest.data(), rest.size(), 1 + 5 * kDistinctRows);

    std::vector<report::Row> distinct;
    for (int r = 0; r < kDistinctRows; ++r) {
        const QString* t = &texts[1 + 5 * r];
        report::Row row{t[0], t[1], t[2], t[3], t[4], {}};
        if (flags & (1 << r))
            row.plate +=
                (flags & (0x10 << r)) ? QStringLiteral(" 尾板") : QStringLiteral(" 反光标识");
        distinct.push_back(row);
    }
    std::vector<report::Row> rows;
    for (int i = 0; i < total; ++i) rows.push_back(distinct[i % kDistinctRows]);

    const QDir dir(folder->path());
    QString written;
    const report::PdfResult result =
        report::WritePdfReport(texts[0], rows, now, dir.path(), &written).result;
    FUZZ_CHECK(result == report::PdfResult::kSaved);
    // Joined by hand: the name may start with ':', which QDir::filePath takes for a resource.
    FUZZ_CHECK(written == dir.path() + u'/' + report::ReportFileName(texts[0], now));

    // The report and nothing else: no temporary file left, nothing outside the folder.
    const QStringList left = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    FUZZ_CHECK(left.size() == 1);
    FUZZ_CHECK(left.value(0) == report::ReportFileName(texts[0], now));
    QFile file(written);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    FUZZ_CHECK(pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF"));
    file.close();
    FUZZ_CHECK(QFile::remove(written));
    return 0;
}
