#pragma once
// The rows the store and export benches fill with: a tenth retrieved, plates and sheeting types
// spread over a thousand plates and the six colours, one a minute back from now.

#include <QString>

#include <cstdint>

#include "store/stored_row.h"

namespace bench {

inline store::StoredRow Row(int i) {
    store::StoredRow row = store::NewRow(
        i % 10 == 0 ? store::Source::kRetrieval : store::Source::kDetection, i % 10 == 0, i + 1,
        QStringLiteral("京A%1 %2").arg(i % 1000).arg(i % 2 ? "尾板" : "反光标识"),
        store::ColourCode(static_cast<uint8_t>("WRYLGH"[i % 6])), i % 3000, 1 + i % 3);
    row.takenAt = row.takenAt.addSecs(-(100000 - i) * 60);
    row.port = QStringLiteral("COM1");
    row.deviceNumber = QStringLiteral("KX20240012");
    return row;
}

}  // namespace bench
