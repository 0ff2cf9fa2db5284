// Reply validation, the frame builder, and the texts the callers make of each command's data.
// The input is taken as a reply as it came off the line; its first bytes also serve as the
// command and payload of a built request, and as the data of every reply that carries data.

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/commands.h"
#include "device/frame.h"
#include "device/instrument.h"
#include "dialogs/dialog_controls.h"
#include "platform/gbk.h"
#include "report/result_row.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

void CheckValidation(const uint8_t* data, size_t size) {
    const int n = static_cast<int>(std::min<size_t>(size, frame::kMaxFrame + 8));
    // Exactly n bytes on the heap: a read past the reply is a sanitizer report.
    const std::vector<uint8_t> reply(data, data + n);
    const frame::Validation v = frame::Validate(reply.data(), n);
    FUZZ_CHECK(v == frame::kValid || v == frame::kBadHeader || v == frame::kBadLength ||
               v == frame::kBadChecksum);

    const bool header = n >= 2 && reply[0] == frame::kHead0 && reply[1] == frame::kHead1;
    if (!header) FUZZ_CHECK(v == frame::kBadHeader);
    if (v == frame::kValid) {
        FUZZ_CHECK(n == frame::FrameSize(reply[frame::kLengthOffset]));
        // A valid reply is exactly what Build makes of its command and data.
        std::vector<uint8_t> rebuilt(static_cast<size_t>(n));
        FUZZ_CHECK(frame::Build(reply[frame::kCommandOffset], reply.data() + frame::kDataOffset,
                                n - 5, rebuilt.data()) == n);
        FUZZ_CHECK(rebuilt == reply);
    }
    // Header and length right: only the checksum can be wrong.
    if (header && n >= frame::kMinFrame && frame::FrameSize(reply[frame::kLengthOffset]) == n)
        FUZZ_CHECK(v == frame::kValid || v == frame::kBadChecksum);

    Instrument meter;
    int reports = 0;
    std::string text;
    meter.SetStatusCallback([&](const std::string& t, ExchangeOutcome outcome) {
        ++reports;
        text = t;
        FUZZ_CHECK(outcome == ExchangeOutcome::kRefused);
    });
    const int checked = meter.CheckReply(reply.data(), n);
    FUZZ_CHECK(checked == (v == frame::kValid ? 1 : static_cast<int>(v)));
    FUZZ_CHECK(reports == (v == frame::kValid ? 0 : 1));
    if (v != frame::kValid) FUZZ_CHECK(text == fuzz::ExpectedValidationText(v));
}

void CheckBuild(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const int payloadLen = static_cast<int>(std::min<size_t>(size - 1, frame::kMaxLength - 1));
    const int frameSize = frame::FrameSize(1 + payloadLen);
    std::vector<uint8_t> out(static_cast<size_t>(frameSize));
    FUZZ_CHECK(frame::Build(data[0], data + 1, payloadLen, out.data()) == frameSize);
    FUZZ_CHECK(frame::Validate(out.data(), frameSize) == frame::kValid);
    FUZZ_CHECK(out[frame::kCommandOffset] == data[0]);
    FUZZ_CHECK(std::memcmp(out.data() + frame::kDataOffset, data + 1,
                           static_cast<size_t>(payloadLen)) == 0);
    // One byte short or long is never valid.
    FUZZ_CHECK(frame::Validate(out.data(), frameSize - 1) != frame::kValid);
}

bool OneOf(const QString& text, std::initializer_list<const char16_t*> texts) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const char16_t* t) { return text == QString::fromUtf16(t); });
}

void CheckTenths(const QString& text, int tenths) {
    double value = 0;
    FUZZ_CHECK(fuzz::OneDecimalValue(text, &value));
    FUZZ_CHECK(std::abs(value - tenths * 0.1) < 0.051);
}

// What the result list, the dialogs and the device-number field make of a reply's data.
void CheckDecoding(const uint8_t* data, size_t size) {
    uint8_t d[command::kDeviceNumberSize + 1] = {};
    std::memcpy(d, data, std::min(size, sizeof d - 1));

    // 0x04: a measurement row.
    FUZZ_CHECK(OneOf(results::ColourName(d[1]),
                     {u"白色", u"红色", u"黄色", u"蓝色", u"绿色", u"褐色", u"空"}));
    FUZZ_CHECK(OneOf(results::VerdictText(d[4]), {u"合格", u"不合格", u"临界状态", u"空"}));
    const int signedTenths = static_cast<int16_t>((d[2] << 8) | d[3]);
    const QString value = results::MeasurementValueText(d[2], d[3]);
    if (signedTenths < 10) {
        FUZZ_CHECK(value == QStringLiteral("0.0"));
    } else {
        CheckTenths(value, signedTenths);
    }

    // 0x11: three points of AD count and nominal value; 0x12: upper and lower limit.
    for (int point = 0; point < 3; ++point) {
        const int ad = dialog_controls::Word(d + 4 * point);
        double count = 0;
        FUZZ_CHECK(fuzz::OneDecimalValue(dialog_controls::CountText(ad), &count));
        FUZZ_CHECK(count == ad);
        CheckTenths(dialog_controls::TenthsText(dialog_controls::Word(d + 4 * point + 2)),
                    dialog_controls::Word(d + 4 * point + 2));
    }

    // 0x14: twelve bytes, shown up to the first NUL, as GBK.
    const char* bytes = reinterpret_cast<const char*>(d);
    const QString number =
        gbk::Decode(QByteArray(bytes, static_cast<qsizetype>(std::strlen(bytes))));
    FUZZ_CHECK(number.size() <= command::kDeviceNumberSize);
    FUZZ_CHECK(!number.contains(QChar(0)));
}

}  // namespace

KELTAVO_FUZZ_TARGET(frame_reply) {
    CheckValidation(data, size);
    CheckBuild(data, size);
    CheckDecoding(data, size);
    return 0;
}
