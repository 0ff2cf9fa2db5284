/*
 * Keeps the fetched part of a query's result in rows_ and serves it to Qt's views. SetFilter and
 * Refresh count and read the first page anew, sort reads the first page in another order, and
 * fetchMore appends the page after the last row held. complete_ tells whether the end has been
 * reached and stops further fetching. Changes to rows_ after construction are wrapped in the
 * model's reset or insert calls, which views need to keep their indexes right.
 */
#include "store/history_model.h"

namespace store {

namespace {

// The time column and the device column both fall to the default.
SortColumn SortColumnOf(int column) {
    switch (column) {
        case HistoryModel::kSequenceColumn:
            return SortColumn::kSequence;
        case HistoryModel::kPlateColumn:
            return SortColumn::kPlate;
        case HistoryModel::kSheetingColumn:
            return SortColumn::kSheeting;
        case HistoryModel::kColourColumn:
            return SortColumn::kColour;
        case HistoryModel::kValueColumn:
            return SortColumn::kValue;
        case HistoryModel::kVerdictColumn:
            return SortColumn::kVerdict;
        case HistoryModel::kSourceColumn:
            return SortColumn::kSource;
        case HistoryModel::kStateColumn:
            return SortColumn::kState;
        default:
            return SortColumn::kTakenAt;
    }
}

}  // namespace

QString SourceText(const StoredRow& row) {
    const QString what = row.retrieved ? QStringLiteral("导出") : QStringLiteral("检测");
    return row.source == Source::kCli ? what + QStringLiteral("（命令行）") : what;
}

QString StateText(State state) {
    switch (state) {
        case State::kListed:
            return QStringLiteral("未保存");
        case State::kSaved:
            return QStringLiteral("已保存");
        case State::kCleared:
            return QStringLiteral("已清除");
    }
    return QString();
}

// Reload suffices here: no view is attached yet, so there is nothing to reset and nobody to
// signal.
HistoryModel::HistoryModel(const QString& path, QObject* parent)
    : QAbstractTableModel(parent), history_(path) {
    Reload();
}

void HistoryModel::SetFilter(const Filter& filter) {
    filter_ = filter;
    Refresh();
}

void HistoryModel::Refresh() {
    beginResetModel();
    Reload();
    endResetModel();
    // Sent after the reset, so that a receiver that looks at the model finds the new rows.
    emit countsChanged(counts_);
}

void HistoryModel::Reload() {
    counts_ = history_.Count(filter_);
    rows_ = history_.Page(filter_, order_, kPageSize);
    // A full page may have more behind it. With exactly 256 rows this stays false, and the next
    // fetch finds nothing and sets it.
    complete_ = static_cast<int>(rows_.size()) < kPageSize;
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Answers the alignment and display roles; other roles get an empty value, which leaves the view
// its defaults. Numbers stand to the right.
QVariant HistoryCell(const StoredRow& row, int column, int role) {
    using M = HistoryModel;
    if (role == Qt::TextAlignmentRole) {
        const bool number = column == M::kSequenceColumn || column == M::kValueColumn;
        return QVariant::fromValue(number ? Qt::AlignRight | Qt::AlignVCenter
                                          : Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    const results::ResultRow listed = row.ToResultRow();
    switch (column) {
        case M::kTakenAtColumn:
            return row.LocalTakenAt().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case M::kSequenceColumn:
            return row.sequence;
        case M::kPlateColumn:
            return row.plate;
        case M::kSheetingColumn:
            return row.sheeting;
        case M::kColourColumn:
            return listed.colour;
        case M::kValueColumn:
            return listed.valueText();
        case M::kVerdictColumn:
            return listed.verdict;
        case M::kSourceColumn:
            return SourceText(row);
        case M::kStateColumn:
            return StateText(row.state);
        case M::kDeviceColumn:
            return row.deviceNumber;
    }
    return {};
}

QString HistoryHeader(int column) {
    // In the order of HistoryModel::Column, which indexes it; a new column needs its header at the
    // same place.
    static const char* const kHeaders[HistoryModel::kColumnCount] = {
        "时间",   "序号",     "车牌/路名", "反光膜类型", "颜色",
        "检测值", "合格判定", "来源",      "状态",       "设备编号"};
    if (column < 0 || column >= HistoryModel::kColumnCount) return {};
    return QString::fromUtf8(kHeaders[column]);
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    return HistoryCell(rows_[static_cast<size_t>(index.row())], index.column(), role);
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers count from 1.
    if (orientation == Qt::Vertical) return section + 1;
    const QString header = HistoryHeader(section);
    return header.isNull() ? QVariant() : QVariant(header);
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !complete_;
}

void HistoryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || complete_) return;
    // back() needs a row to exist. It does, because complete_ is false only after a full page was
    // read.
    std::vector<StoredRow> page = history_.Page(filter_, order_, kPageSize, &rows_.back());
    complete_ = static_cast<int>(page.size()) < kPageSize;
    // An empty page must not reach beginInsertRows, whose last row would then lie before its
    // first.
    if (page.empty()) return;
    const int first = static_cast<int>(rows_.size());
    // Both ends are included: 100 rows added to 256 are announced as 256 to 355.
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(page.begin()),
                 std::make_move_iterator(page.end()));
    endInsertRows();
}

// A column outside the table, such as -1, leaves the order as it is. The counts don't depend on
// the order, so they are neither read again nor signalled.
void HistoryModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    const SortColumn by = SortColumnOf(column);
    // The device number has no order of its own worth a query; it sorts by time.
    order_ = {by, order == Qt::DescendingOrder};
    beginResetModel();
    rows_ = history_.Page(filter_, order_, kPageSize);
    complete_ = static_cast<int>(rows_.size()) < kPageSize;
    endResetModel();
}

}  // namespace store
