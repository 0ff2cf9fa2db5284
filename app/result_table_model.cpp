#include "app/result_table_model.h"

void ResultTableModel::addMeasurement(const results::ResultRow& row) {
    beginInsertRows({}, list_.Size(), list_.Size());
    list_.AddMeasurement(row);
    endInsertRows();
}

void ResultTableModel::beginRetrieval() {
    beginResetModel();
    list_.BeginRetrieval();
    endResetModel();
}

void ResultTableModel::addRecordPage(const results::RecordPage& page) {
    if (page.rows.empty()) return;
    const int first = list_.Size();
    beginInsertRows({}, first, first + static_cast<int>(page.rows.size()) - 1);
    list_.AddRecordPage(page);
    endInsertRows();
}

void ResultTableModel::clear() {
    beginResetModel();
    list_.Clear();
    endResetModel();
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.Size();
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.Size()) return {};
    const results::ResultRow& row = list_.Rows()[static_cast<size_t>(index.row())];
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case kSequence:
            return row.sequenceText();
        case kPlate:
            return row.plate;
        case kColour:
            return row.colour;
        case kValue:
            return row.valueText();
        case kVerdict:
            return row.verdict;
        default:
            return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QString kHeaders[kColumnCount] = {
        QStringLiteral("序号"), QStringLiteral("车牌/路名"), QStringLiteral("颜色"),
        QStringLiteral("检测值"), QStringLiteral("合格判定")};
    return section >= 0 && section < kColumnCount ? kHeaders[section] : QVariant();
}
