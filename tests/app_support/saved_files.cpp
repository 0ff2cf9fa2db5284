/*
 * Lists a folder's plain files by wildcard and turns its GBK text files into one string, with a
 * failed expectation for each one that cannot be opened.
 */
#include "tests/app_support/saved_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/gbk.h"

QStringList SavedFiles(const std::string& folder, const QString& pattern) {
    return QDir(QString::fromStdString(folder)).entryList({pattern}, QDir::Files);
}

QString SavedTextRecords(const std::string& folder) {
    QString all;
    for (const QString& name : SavedFiles(folder, QStringLiteral("*.txt"))) {
        QFile f(QString::fromStdString(folder + "/" + name.toStdString()));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        all += gbk::Decode(f.readAll());
    }
    return all;
}
