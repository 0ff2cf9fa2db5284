#pragma once
// The station's rows as a read-only table: the local history's columns and then the station, the
// laptop and the role that pushed the row. Reading the server may take long or fail, so each load
// runs on a thread of its own and the table changes when it is done (loaded() or failed()); the
// window stays responsive. Only this laptop's rows (IsOwn) are ever changed from here; the others
// are shown only.

#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "platform/worker.h"
#include "store/history.h"
#include "store/history_model.h"
#include "store/site_config.h"
#include "store/site_server.h"

namespace store {

class SiteHistoryModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        kStationColumn = HistoryModel::kColumnCount,
        kLaptopColumn,
        kPushedByColumn,  // the role the server took the row from
        kColumnCount
    };
    // The newest rows a load shows at most; the counts are of all the filter selects.
    static constexpr int kMaxRows = 50000;

    explicit SiteHistoryModel(const SiteConfig& config, QObject* parent = nullptr);
    // Waits for the load under way (a server that does not answer: the connection's timeout).
    ~SiteHistoryModel() override;

    // Starts reading what `filter` selects; one asked for while another runs follows it (the
    // last one asked for only).
    void Load(const SiteFilter& filter);
    bool Loading() const { return loading_; }
    const Counts& CurrentCounts() const { return counts_; }
    const SiteRow& RowAt(int row) const { return rows_.at(static_cast<size_t>(row)); }
    // This laptop's row, whose state it may change; the others are read-only here.
    bool IsOwn(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  signals:
    void loaded(const store::Counts& counts);
    // In the operator's words (the server's reason).
    void failed(const QString& reason);

  private:
    void Start(const SiteFilter& filter);
    void Loaded(std::vector<SiteRow> rows, const Counts& counts, const QString& error);
    void Sort();

    const SiteConfig config_;
    std::vector<SiteRow> rows_;
    Counts counts_;
    int sortColumn_ = HistoryModel::kTakenAtColumn;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    bool loading_ = false;
    std::optional<SiteFilter> next_;
    platform::Worker loader_;
};

}  // namespace store
