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

}  // namespace gbk
