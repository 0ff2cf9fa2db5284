#pragma once
// A rendered picture compared pixel for pixel with the one kept beside the tests. With
// KELTAVO_UPDATE_REFERENCES=1 the kept one is rewritten instead (look at it before committing).
// Either way the picture is left in the test output folder to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "tests/support/test_output_qt.h"

// `reference` is relative to the source tree's tests/ folder.
inline void ExpectSameAsReference(const QImage& actual, const QString& reference) {
    const QString name = reference.section(u'/', -1);
    ASSERT_TRUE(actual.save(TestOutputQDir() + u'/' + name));
    const QString kept = QStringLiteral(KELTAVO_TESTS_SOURCE_DIR "/") + reference;
    if (qEnvironmentVariable("KELTAVO_UPDATE_REFERENCES") == QLatin1String("1")) {
        QDir().mkpath(kept.section(u'/', 0, -2));
        ASSERT_TRUE(actual.save(kept));
        return;
    }
    const QImage expected(kept);
    ASSERT_FALSE(expected.isNull())
        << "no reference " << kept.toStdString() << " (KELTAVO_UPDATE_REFERENCES=1 makes it)";
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(a.size(), e.size()) << name.toStdString();
    qint64 differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pe = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) differ += pa[x] != pe[x];
    }
    EXPECT_EQ(differ, 0) << name.toStdString() << ": " << differ
                         << " pixels differ from the reference; the picture is in "
                         << TestOutputDir();
}
