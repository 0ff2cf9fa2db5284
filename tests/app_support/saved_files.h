#pragma once
// What a save left in a folder, as a test reads it back: the files' names, and the text records
// (GBK on disk) decoded and joined in name order.

#include <QString>
#include <QStringList>

#include <string>

QStringList SavedFiles(const std::string& folder, const QString& pattern);
QString SavedTextRecords(const std::string& folder);
