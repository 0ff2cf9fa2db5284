#pragma once
// The report's file name: the plate/road text and the date, safe to use as one path component.

#include <QString>
#include <ctime>

namespace report {

// "%Y-%m-%d" of the local time of `now` (empty when `now` has no local time).
QString ReportDate(std::time_t now);

// "<text>_<date>.pdf", or "NULL_<date>.pdf" for an empty text; copy 2, 3 … (a later report of
// the same text and day) is "<text>_<date> (2).pdf" and so on. The text cannot leave the folder
// or form an invalid or hidden name: "/", NUL and control characters become "_", as do the dots
// a text starts with, and a long text is cut at a character boundary so the UTF-8 name fits 255
// bytes.
QString ReportFileName(const QString& editText, std::time_t now, int copy = 1);

}  // namespace report
