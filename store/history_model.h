#pragma once
// The history as a read-only table: the rows a filter selects, fetched a page at a time as the
// view scrolls to them, so that a store of 100 000 rows opens at once. Sorting asks the store
// for the other order; the counts are of everything the filter selects, fetched or not.

#include <QAbstractTableModel>
#include <vector>

#include "store/history.h"

namespace store {

class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        kTakenAtColumn,
        kSequenceColumn,
        kPlateColumn,
        kSheetingColumn,
        kColourColumn,
        kValueColumn,
        kVerdictColumn,
        kSourceColumn,
        kStateColumn,
        kDeviceColumn,
        kColumnCount
    };
    static constexpr int kPageSize = 256;

    explicit HistoryModel(const QString& path, QObject* parent = nullptr);

    void SetFilter(const Filter& filter);
    const Filter& CurrentFilter() const { return filter_; }
    const Counts& CurrentCounts() const { return counts_; }
    const Order& CurrentOrder() const { return order_; }
    // Every row of the filter has been fetched.
    bool Complete() const { return complete_; }
    // Reads the store again (rows listed since), keeping the filter and order.
    void Refresh();
    // The row at `row` (fetched).
    const StoredRow& RowAt(int row) const { return rows_.at(static_cast<size_t>(row)); }
    History& Store() { return history_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  signals:
    void countsChanged(const store::Counts& counts);

  private:
    void Reload();

    History history_;
    Filter filter_;
    Order order_;
    Counts counts_;
    std::vector<StoredRow> rows_;
    bool complete_ = true;
};

// The texts a person reads for a row's source and state.
QString SourceText(const StoredRow& row);
QString StateText(State state);
// A cell of the history table (HistoryModel's columns) and its header, for any model of rows.
QVariant HistoryCell(const StoredRow& row, int column, int role);
QString HistoryHeader(int column);

}  // namespace store
