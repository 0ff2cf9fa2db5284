#pragma once
// 8-bit text in the system code page of the original platform: GBK (code page 936).

#include <QByteArray>
#include <QString>

namespace gbk {

// Characters without a GBK form become '?', as the original's conversion does.
QByteArray Encode(const QString& text);
QString Decode(const QByteArray& bytes);

// For bytes that must round-trip (files we rewrite): false when some character has no GBK form.
bool EncodeExact(const QString& text, QByteArray* bytes);

// The same from UTF-8 bytes (a command line, a file): false also for bytes that are not UTF-8,
// a sequence cut short at the end included. Text that must reach the instrument as typed (a
// device number) goes through one of these, so that it is refused before anything is sent.
bool EncodeExactUtf8(const QByteArray& utf8, QByteArray* bytes);

}  // namespace gbk
