#include "platform/number.h"

#include "device/typed_value.h"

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

}  // namespace platform
