#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

QByteArray Encode(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString Decode(const QByteArray& bytes) {
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

bool EncodeExact(const QString& text, QByteArray* bytes) {
    QStringEncoder encoder("GBK");
    if (!encoder.isValid()) return false;
    QByteArray encoded = encoder.encode(text);
    if (encoder.hasError()) return false;
    *bytes = encoded;
    return true;
}

}  // namespace gbk
