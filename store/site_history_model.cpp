/*
 * Shows the site server's rows as a Qt table and fetches them on a worker. Load begins a read, or
 * remembers the filter while one is running; Start does the database work on the worker and posts
 * the result to Loaded, which swaps in the rows and starts the remembered filter. The worker gets
 * copies of the filter and the config and leaves rows_, counts_ and loading_ alone. Both Loaded
 * and sort() order the rows through Sort, so a chosen column outlasts a reload.
 */
#include "store/site_history_model.h"

#include <algorithm>
#include <tuple>

#include "store/history_model.h"

namespace store {

SiteHistoryModel::SiteHistoryModel(const SiteConfig& config, QObject* parent)
    : QAbstractTableModel(parent), config_(config) {}

// Joining in the body keeps the members alive while the worker still needs this object as the
// target of its Post.
SiteHistoryModel::~SiteHistoryModel() {
    // What it posts is dropped with this object.
    loader_.Join();
}

// If B and then C are asked for while A runs, B is dropped: A's rows are shown first, then C's.
void SiteHistoryModel::Load(const SiteFilter& filter) {
    if (loading_) {
        next_ = filter;
        return;
    }
    Start(filter);
}

void SiteHistoryModel::Start(const SiteFilter& filter) {
    loading_ = true;
    SiteFilter newest = filter;
    // Replaces any limit in the caller's filter. CountSiteRows ignores it, so with 120000 matching
    // rows 50000 are shown and all 120000 counted.
    newest.newest = kMaxRows;
    loader_.Run([this, newest, site = config_] {
        std::vector<SiteRow> rows;
        Counts counts;
        QString error;
        {
            // A Qt database connection belongs to the thread that creates it, so it is opened and
            // closed inside the task. The block closes it before the result is posted.
            SiteConnection server;
            if (!server.Open(site.connection, site.insecure)) {
                error = server.Error();
            } else if (const SiteSchema schema = CheckSiteSchema(server.Db());
                       schema.state != SiteSchema::State::kCurrent) {
                error = schema.reason;
            } else if (!ReadSiteRows(server.Db(), newest, &rows, &error) ||
                       !CountSiteRows(server.Db(), newest, &counts, &error)) {
                rows.clear();
            }
        }
        // mutable lets the rows be moved on to Loaded; in a const lambda they would be copied.
        platform::Worker::Post(this, [this, rows = std::move(rows), counts, error]() mutable {
            Loaded(std::move(rows), counts, error);
        });
    });
}

void SiteHistoryModel::Loaded(std::vector<SiteRow> rows, const Counts& counts,
                              const QString& error) {
    loading_ = false;
    // On an error the previous rows and counts stay in place.
    if (error.isEmpty()) {
        beginResetModel();
        rows_ = std::move(rows);
        counts_ = counts;
        // Sorting inside the reset means that views see the new rows once, already in the chosen
        // order.
        Sort();
        endResetModel();
        emit loaded(counts_);
    } else {
        emit failed(error);
    }
    if (next_) {
        const SiteFilter filter = *next_;
        // Cleared before the start, or the same filter would run again after each load.
        next_.reset();
        Start(filter);
    }
}

// Both names must match, since two stations may use the same laptop name. A row out of range gives
// false.
bool SiteHistoryModel::IsOwn(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) &&
           rows_[static_cast<size_t>(row)].laptop == config_.laptop &&
           rows_[static_cast<size_t>(row)].station == config_.station;
}

int SiteHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SiteHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant SiteHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const SiteRow& row = rows_[static_cast<size_t>(index.row())];
    if (index.column() < HistoryModel::kColumnCount)
        return HistoryCell(row.row, index.column(), role);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case kStationColumn:
            return row.station;
        case kLaptopColumn:
            return row.laptop;
        default:
            return row.pushedBy;
    }
}

QVariant SiteHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section == kStationColumn) return QStringLiteral("站点");
    if (section == kLaptopColumn) return QStringLiteral("电脑");
    if (section == kPushedByColumn) return QStringLiteral("上传账号");
    const QString header = HistoryHeader(section);
    return header.isNull() ? QVariant() : QVariant(header);
}

// Columns out of range, such as Qt's -1 for no sorting, leave the order as it is.
void SiteHistoryModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount) return;
    sortColumn_ = column;
    sortOrder_ = order;
    beginResetModel();
    Sort();
    endResetModel();
}

void SiteHistoryModel::Sort() {
    // Keys are the stored values where text would sort wrongly: 95 tenths comes before 100, while
    // "10.0" comes before "9.5" as text.
    const auto key = [this](const SiteRow& r) -> QVariant {
        switch (sortColumn_) {
            case HistoryModel::kSequenceColumn:
                return r.row.sequence;
            case HistoryModel::kValueColumn:
                return r.row.valueTenths;
            case HistoryModel::kVerdictColumn:
                return r.row.verdict;
            case HistoryModel::kTakenAtColumn:
            case HistoryModel::kDeviceColumn:  // as the local history: by time
                return r.row.takenAt;
            case kStationColumn:
                return r.station;
            case kLaptopColumn:
                return r.laptop;
            case kPushedByColumn:
                return r.pushedBy;
            default:
                return HistoryCell(r.row, sortColumn_, Qt::DisplayRole);
        }
    };
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    // Rows of one value come as the server orders them (time, then each laptop's listing
    // order), whichever way the column runs.
    const auto listed = [](const SiteRow& r) {
        return std::make_tuple(r.row.takenAt, r.row.listingOrder, r.station, r.laptop, r.row.id);
    };
    // std::sort does not keep the order of equal rows, so ties need a full order, which the id at
    // the end of listed settles. Descending asks for Greater instead of negating Less, which would
    // put equal keys before each other.
    std::sort(rows_.begin(), rows_.end(), [&](const SiteRow& a, const SiteRow& b) {
        const QPartialOrdering order = QVariant::compare(key(a), key(b));
        if (order == QPartialOrdering::Equivalent) return listed(a) < listed(b);
        return descending ? order == QPartialOrdering::Greater : order == QPartialOrdering::Less;
    });
}

}  // namespace store
