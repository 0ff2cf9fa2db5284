/*
 * Extracts a PDF's text by running pdftotext, whose "-" argument sends the text to standard
 * output, where it is read back.
 */
#include "tests/app_support/pdf_text.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "platform/worker.h"

bool CanReadPdfs() {
#ifdef KELTAVO_TSAN_ENABLED
    return false;
#else
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
#endif
}

QString PdfText(const QString& path, bool fullWidth) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Thousands of rows take a while on two busy cores.
    EXPECT_TRUE(text.waitForFinished(60000));
    QString words = QString::fromUtf8(text.readAllStandardOutput());
    // Full-width U+FF01 to U+FF5E sit 0xFEE0 above ASCII: U+FF21 becomes U+0041, a plain A.
    if (fullWidth)
        for (QChar& c : words)
            if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E) c = QChar(c.unicode() - 0xFEE0);
    return words;
}
