#pragma once
// Texts from a fuzz input: UTF-16LE code units (lone surrogates, NUL and all), split into parts at
// U+FFFF, which no text the program handles contains. An odd last byte is dropped.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QStringList Utf16Parts(const uint8_t* data, size_t size, int maxParts) {
    QStringList parts;
    QString part;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0xFFFF && parts.size() + 1 < maxParts) {
            parts.append(part);
            part.clear();
        } else {
            part.append(QChar(unit));
        }
    }
    parts.append(part);
    while (parts.size() < maxParts) parts.append(QString());
    return parts;
}

// The value a text written with "%.1f" stands for; false when it is no such text.
inline bool OneDecimalValue(const QString& text, double* value) {
    const qsizetype point = text.indexOf(u'.');
    if (point < 1 || point != text.size() - 2) return false;
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

}  // namespace fuzz
