#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

namespace {

// A high surrogate at the very end waits in the encoder for its other half and, with no more
// text to come, is lost without an error. It has no GBK form, like any lone surrogate.
bool EndsInLoneSurrogate(const QString& text) {
    return !text.isEmpty() && text.back().isHighSurrogate();
}

// GBK keeps ASCII as it is. Most text here is (port names, numbers), and the converter's tables
// are only paged in for the rest.
bool IsAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool IsAscii(const QByteArray& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

QByteArray Encode(const QString& text) {
    if (IsAscii(text)) return text.toLatin1();
    QStringEncoder encoder("GBK");
    if (!EndsInLoneSurrogate(text)) return encoder.encode(text);
    QByteArray bytes = encoder.encode(text.chopped(1));
    return bytes + '?';
}

QString Decode(const QByteArray& bytes) {
    if (IsAscii(bytes)) return QString::fromLatin1(bytes);
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

bool EncodeExact(const QString& text, QByteArray* bytes) {
    if (IsAscii(text)) {
        *bytes = text.toLatin1();
        return true;
    }
    QStringEncoder encoder("GBK");
    if (!encoder.isValid() || EndsInLoneSurrogate(text)) return false;
    QByteArray encoded = encoder.encode(text);
    if (encoder.hasError()) return false;
    *bytes = encoded;
    return true;
}

bool EncodeExactUtf8(const QByteArray& utf8, QByteArray* bytes) {
    // Stateless: a sequence cut short at the end is an error, not a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError()) return false;
    return EncodeExact(text, bytes);
}

}  // namespace gbk
