/*
 * Draws the rows into a libHaru document as two numbered column pairs, one per sheeting type, and
 * puts the finished bytes under a free file name. WritePdfReport sorts each row into a pair, and
 * ReportPages adds pages as the counts demand. libHaru remembers a failed call in the document, so
 * the drawing code goes on without testing each call and the error is asked for once, after the
 * last cell. The PDF is then built whole in memory before WriteFile tries any name, so a drawing
 * failure touches no file.
 */
#include "report/pdf_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>

#include "platform/gbk.h"
#include "report/cell_text.h"
#include "report/export_file.h"
#include "report/pdf_document.h"
#include "report/pdf_layout.h"
#include "report/report_name.h"
#include "report/result_row.h"

namespace report {

namespace {

// GB-EUC-H covers GB2312 only; names often use GBK characters beyond it (喆, 堃, 镕, 珺).
constexpr char kEncoding[] = "GBK-EUC-H";

// Reports of one plate on one day: " (2)" up to this many.
constexpr int kMaxCopies = 9999;

const char* FontName(Face face) {
    return face == Face::kBold ? "SimSun,Bold" : "SimSun";
}

// No error handler is given, so a failure is only recorded in the document, where HPDF_GetError
// finds it later.
HPDF_Doc NewHaruDocument() {
    return HPDF_New(nullptr, nullptr);
}

// Borrows the document: the page handles belong to it, so this object must not be used once it is
// freed. The edit text and date must arrive already encoded for the cell font.
class ReportPages {
  public:
    ReportPages(HPDF_Doc doc, QByteArray editText, QByteArray date)
        : doc_(doc), editText_(std::move(editText)), date_(std::move(date)) {}

    // Page `index` (from 0), adding pages up to it, each with the header cells.
    HPDF_Page Page(size_t index) {
        while (pages_.size() <= index) {
            HPDF_Page page = HPDF_AddPage(doc_);
            pages_.push_back(page);
            for (const HeaderCell& header : kHeaderCells) DrawCell(page, header.cell, Text(header));
        }
        return pages_[index];
    }

    void DrawCell(HPDF_Page page, const Cell& cell, const QByteArray& text) {
        HPDF_Page_Rectangle(page, cell.x, cell.y, cell.width, cell.height);
        HPDF_Page_Stroke(page);
        // The rectangle has to be stroked before this, because libHaru refuses path operators
        // inside a text object.
        HPDF_Page_BeginText(page);
        HPDF_Font font = HPDF_GetFont(doc_, FontName(cell.face), kEncoding);
        // Without a font the cell stays an empty box, and the error left in the document later
        // makes the whole report fail.
        if (font) {
            const FittedText fitted = FitCellText(font, text, cell.TextRight() - cell.TextLeft());
            HPDF_Page_SetFontAndSize(page, font, fitted.size);
            // A smaller text keeps the baseline of its neighbours.
            const float top =
                cell.TextTop() - (kCellFontSize - fitted.size) * HPDF_Font_GetBBox(font).top / 1000;
            // The baseline hangs below the top by the font's height times its size, so a smaller
            // text would ride up. With a box top of 800 and a text 2 points smaller, the top moves
            // down by 2 * 800 / 1000 = 1.6 points.
            HPDF_Page_TextRect(page, cell.TextLeft(), top, cell.TextRight(), cell.TextBottom(),
                               fitted.bytes.constData(), cell.align, nullptr);
        }
        HPDF_Page_EndText(page);
    }

  private:
    QByteArray Text(const HeaderCell& header) const {
        switch (header.source) {
            case HeaderText::kEditText:
                return editText_;
            case HeaderText::kDate:
                return date_;
            case HeaderText::kFixed:
                break;
        }
        return gbk::Encode(QString::fromUtf8(header.text));
    }

    HPDF_Doc doc_;
    QByteArray editText_, date_;
    std::vector<HPDF_Page> pages_;
};

// A row's own type; without one, the type its plate text ends in (a stored record's only).
bool TypeOf(const Row& row, Pair* pair) {
    const QString type =
        row.sheeting.isEmpty() ? results::SplitPlateText(row.plate).sheeting : row.sheeting;
    if (type == QString::fromUtf8(results::kMarkingType)) {
        *pair = Pair::kMarking;
    } else if (type == QString::fromUtf8(results::kRearPlateType)) {
        *pair = Pair::kRearPlate;
    } else {
        return false;
    }
    return true;
}

QString ResultText(const Row& row, Pair pair) {
    static const QByteArray kPass = gbk::Encode(QStringLiteral("合格"));
    if (gbk::Encode(row.verdict) == kPass) return row.value;
    // Every verdict other than 合格 prints a phrase that depends on the pair, and the measured value
    // does not appear.
    return pair == Pair::kMarking ? QStringLiteral("低于精度范围")
                                  : QStringLiteral("低于国标初始值");
}

bool ReadDocument(HPDF_Doc doc, QByteArray* pdf) {
    if (HPDF_SaveToStream(doc) != HPDF_OK) return false;
    pdf->reserve(HPDF_GetStreamSize(doc));
    std::array<HPDF_BYTE, 65536> chunk;
    for (;;) {
        HPDF_UINT32 size = chunk.size();
        const HPDF_STATUS status = HPDF_ReadFromStream(doc, chunk.data(), &size);
        // Append before looking at the status: the last chunk arrives together with
        // HPDF_STREAM_EOF, and `size` now holds the bytes really read.
        pdf->append(reinterpret_cast<const char*>(chunk.data()), size);
        if (status == HPDF_STREAM_EOF) return true;
        if (status != HPDF_OK) return false;
    }
}

// Under the first of `names` that is free: an earlier report is never replaced, and a failed
// save leaves nothing behind. The errno of the failure; 0 once the report is in place.
int WriteFile(const std::function<QString(int)>& nameOfCopy, const QByteArray& pdf, QString* path) {
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        *path = nameOfCopy(copy);
        ExportFile file(*path, ExportFile::Mode::kNewNameOnly);
        if (file.WriteWhole(pdf)) return 0;
        // Only a taken name leads to the next copy number. Any other error, such as a full disk,
        // would meet the next name as well.
        if (file.Error() != EEXIST) return file.Error();
    }
    return EEXIST;
}

}  // namespace

QString SaveMessage(PdfResult result) {
    return result == PdfResult::kSaved ? QStringLiteral("保存完成")
                                       : QStringLiteral("报告保存失败");
}

QString LeftOutText(int rows) {
    if (rows <= 0) return QString();
    return QStringLiteral("%1 行没有反光膜类型，未列入 PDF 报告；文本记录和历史中都有").arg(rows);
}

PdfOutcome WritePdfReport(const QString& editText, const std::vector<Row>& rows, std::time_t now,
                          const QString& dir, QString* writtenPath, int* leftOut,
                          std::vector<bool>* drawn) {
    return WritePdfReport(NewHaruDocument, editText, rows, now, dir, writtenPath, leftOut, drawn);
}

PdfOutcome WritePdfReport(NewDocument newDocument, const QString& editText,
                          const std::vector<Row>& rows, std::time_t now, const QString& dir,
                          QString* writtenPath, int* leftOut, std::vector<bool>* drawn) {
    // Joined by hand: QDir::filePath takes a name that starts with ':' (a plate text can) for a
    // resource path and drops the folder.
    const QString folder = dir.isEmpty() ? QStringLiteral(".") : QDir(dir).path();
    const auto pathOfCopy = [&](int copy) {
        const QString name = ReportFileName(editText, now, copy);
        // A root folder already ends in a slash and must not get a second one.
        return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    };
    QString path = pathOfCopy(1);
    // Set before anything can fail, so the caller has a path to show even when no document could
    // be made.
    if (writtenPath) *writtenPath = path;
    if (leftOut) *leftOut = 0;
    if (drawn) drawn->assign(rows.size(), false);

    const std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> doc(newDocument(),
                                                                                   HPDF_Free);
    if (!doc) return {PdfResult::kNoDocument};
    HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
    HPDF_UseCNSFonts(doc.get());
    HPDF_UseCNSEncodings(doc.get());
    // Needs the fonts and encodings registered just above. The result is ignored because a failure
    // stays recorded in the document.
    HPDF_GetFont(doc.get(), "SimSun,Bold", kEncoding);

    ReportPages pages(doc.get(), CellBytes(editText), CellBytes(ReportDate(now)));
    // A report without any drawable row still gets one page with its header.
    pages.Page(0);
    std::array<int, 2> counts = {0, 0};
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        Pair pair;
        if (!TypeOf(row, &pair)) {
            if (leftOut) ++*leftOut;
            // A row left out takes no number, so the printed numbers run on without gaps.
            continue;
        }
        if (drawn) (*drawn)[i] = true;
        // Each pair counts for itself, and this count is printed, not the row's own sequence. Row
        // 37 of a pair gives page index 0, row 37; row 38 gives page index 1, row 1. The shorter
        // pair simply leaves its side of the later pages blank.
        const int n = ++counts[static_cast<size_t>(pair)];
        HPDF_Page page = pages.Page(static_cast<size_t>((n - 1) / kRowsPerPage));
        const int rowOnPage = (n - 1) % kRowsPerPage + 1;
        pages.DrawCell(page, DataCell(pair, Column::kNumber, rowOnPage), QByteArray::number(n));
        pages.DrawCell(page, DataCell(pair, Column::kResult, rowOnPage),
                       CellBytes(ResultText(row, pair)));
    }
    // A drawing call that failed leaves an incomplete report, which must not pass as saved.
    if (HPDF_GetError(doc.get()) != HPDF_OK) return {PdfResult::kWriteFailed};

    QByteArray pdf;
    if (!ReadDocument(doc.get(), &pdf)) return {PdfResult::kWriteFailed};
    const int error = WriteFile(pathOfCopy, pdf, &path);
    // The name may have moved on to a later copy, so the path is reported again, after a failure
    // too.
    if (writtenPath) *writtenPath = path;
    if (error != 0) return {PdfResult::kWriteFailed, error};
    return {PdfResult::kSaved};
}

}  // namespace report
