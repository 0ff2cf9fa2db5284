#pragma once
// A written PDF report read back as text with pdftotext, for tests that check what a report
// says rather than where it draws it.

#include <QString>

// False under ThreadSanitizer, which stops a forked copy of this threaded process (QProcess
// starts a thread in it before exec), and where pdftotext is not installed: the text of the
// reports is then read in the other runs.
bool CanReadPdfs();

// The report's words in reading order. `fullWidth`: the one-page report draws its Latin text in
// full-width forms, read back as ASCII (full-width punctuation too); false keeps them as drawn.
QString PdfText(const QString& path, bool fullWidth = true);
