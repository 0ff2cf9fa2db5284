#include "platform/number_entry.h"

#include "platform/message.h"
#include "platform/number.h"

namespace platform {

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
