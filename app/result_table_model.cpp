/*
 * Presents the numbered result list to Qt's views and keeps a store id and a saved flag for each
 * row. list_, ids_ and saved_ grow and empty together, between Qt's begin and end calls, so an
 * index means the same row in all three. The window asks for unsavedIds() before a retrieval
 * empties the list, and markSaved() later flags what a save has written.
 */
#include "app/result_table_model.h"

#include <algorithm>

const results::ResultRow& ResultTableModel::addMeasurement(const results::ResultRow& row,
                                                           const QUuid& id) {
    beginInsertRows({}, list_.Size(), list_.Size());
    const results::ResultRow& added = list_.AddMeasurement(row);
    keepIds(1, {id}, {});
    endInsertRows();
    return added;
}

// The ids are gone after this, so whoever needs unsavedIds() must ask first, as listRecordPage()
// does through clearUnsavedInStore().
void ResultTableModel::beginRetrieval() {
    beginResetModel();
    list_.BeginRetrieval();
    ids_.clear();
    saved_.clear();
    endResetModel();
}

void ResultTableModel::addRecordPage(const results::RecordPage& page,
                                     const std::vector<QUuid>& ids) {
    // beginInsertRows() takes an inclusive last row: 10 rows added to 20 are announced as 20 to
    // 29. An empty page would give a last row before the first, hence the early return.
    if (page.rows.empty()) return;
    const int first = list_.Size();
    beginInsertRows({}, first, first + static_cast<int>(page.rows.size()) - 1);
    list_.AddRecordPage(page);
    keepIds(page.rows.size(), ids, {});
    endInsertRows();
}

void ResultTableModel::addNumbered(const std::vector<results::ResultRow>& rows,
                                   const std::vector<QUuid>& ids, const std::vector<bool>& saved) {
    if (rows.empty()) return;
    const int first = list_.Size();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    list_.AddNumbered(rows);
    keepIds(rows.size(), ids, saved);
    endInsertRows();
}

void ResultTableModel::clear() {
    beginResetModel();
    list_.Clear();
    ids_.clear();
    saved_.clear();
    endResetModel();
}

// Adds exactly `rows` entries to both vectors, however short the arguments are: a missing id
// becomes a null one, a missing flag means unsaved. Call it once for each insertion, or the
// indexes drift from the list's rows.
void ResultTableModel::keepIds(size_t rows, const std::vector<QUuid>& ids,
                               const std::vector<bool>& saved) {
    for (size_t i = 0; i < rows; ++i) {
        ids_.push_back(i < ids.size() ? ids[i] : QUuid());
        saved_.push_back(i < saved.size() && saved[i]);
    }
}

int ResultTableModel::unsavedRows() const {
    return static_cast<int>(std::count(saved_.begin(), saved_.end(), false));
}

std::vector<QUuid> ResultTableModel::unsavedIds() const {
    std::vector<QUuid> ids;
    // A row with a null id is left out, since the store could not find it by that, yet
    // unsavedRows() still counts it.
    for (size_t i = 0; i < ids_.size(); ++i)
        if (!saved_[i] && !ids_[i].isNull()) ids.push_back(ids_[i]);
    return ids;
}

void ResultTableModel::markSaved(int rows) {
    // Clamped at both ends: with 10 rows, -1 marks none and 12 marks all 10. No dataChanged is
    // needed, because data() does not show the flag.
    std::fill_n(saved_.begin(), std::min(static_cast<size_t>(std::max(rows, 0)), saved_.size()),
                true);
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : list_.Size();
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.Size()) return {};
    const results::ResultRow& row = list_.Rows()[static_cast<size_t>(index.row())];
    // The tooltip repeats the cell's text, so a text cut by a narrow column can still be read
    // whole.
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
    // The order must follow the Column enum, whose values index this array.
    static const QString kHeaders[kColumnCount] = {
        QStringLiteral("序号"), QStringLiteral("车牌/路名"), QStringLiteral("颜色"),
        QStringLiteral("检测值"), QStringLiteral("合格判定")};
    return section >= 0 && section < kColumnCount ? kHeaders[section] : QVariant();
}
