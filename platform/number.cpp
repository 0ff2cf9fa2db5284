/*
 * A thin layer over typed_value: text is parsed into a long double and then scaled to tenths. When
 * parsing fails, the operator sees an error box and the output stays unwritten.
 */
#include "platform/number.h"

#include "device/typed_value.h"
#include "platform/message.h"

bool StrToFloat(const QString& text, long double* value) {
    return typed_value::Parse(text.toStdString(), value);
}

namespace platform {

uint16_t ToTenths(long double value) {
    return typed_value::ToTenths(value);
}

QString NotANumberMessage(const QString& text) {
    return QStringLiteral("“%1”不是有效的数值").arg(text);
}

bool TenthsFromText(const QString& text, uint16_t* tenths) {
    long double value = 0;
    if (!StrToFloat(text, &value)) {
        ShowError(NotANumberMessage(text));
        return false;
    }
    *tenths = ToTenths(value);
    return true;
}

}  // namespace platform
