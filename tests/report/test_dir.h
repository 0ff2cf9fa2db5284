#pragma once
// Fresh folders for files the tests write, under the build's test output (never the source tree).

#include <QByteArray>
#include <QString>
#include <ctime>
#include <ostream>

// Readable failure messages for the toolkit's strings.
inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << '"' << text.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& out, const QByteArray& bytes) {
    return out << "\"" << bytes.toPercentEncoding(" \t").toStdString() << "\"";
}

namespace report_test {

// An emptied folder named after the running test.
QString FreshDir();

// A fixed local time: 2016-05-03 14:07:09 plus `seconds`.
std::time_t LocalTime(int seconds = 0);

QByteArray ReadAll(const QString& path);

}  // namespace report_test
