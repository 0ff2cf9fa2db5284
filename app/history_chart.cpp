/*
 * Draws charts of the rows the history window's filter lets through and leads from a drawn point
 * back to its record. Site rows are copied from their model on the UI thread; local rows are read
 * on a worker through a store connection of its own, and the answer is posted back. Each local
 * read has a number, which lets a queued job skip itself and a late answer be dropped. The ids are
 * kept in the order of the points, so a row number from the view finds its record.
 */
#include "app/history_chart.h"

#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/history_window.h"
#include "store/history.h"
#include "store/history_export.h"
#include "store/site_history_model.h"

HistoryChart::HistoryChart(HistoryWindow& window, QWidget* parent)
    : QWidget(parent), window_(window), path_(window.model().Store().Path()) {
    view_ = new chart::ChartView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->onPick = [this](int row) { selectInTable(row); };
    // The table's counts change whenever what it shows does: a filter, a row committed, 全站.
    connect(&window_.model(), &store::HistoryModel::countsChanged, this, [this] {
        // A hidden chart reads nothing; showEvent() catches up when it is shown.
        if (isVisible() && !window_.showingSite()) reload();
    });
    if (store::SiteHistoryModel* site = window_.siteModel())
        connect(site, &store::SiteHistoryModel::loaded, this, [this] {
            if (isVisible() && window_.showingSite()) reload();
        });
}

HistoryChart::~HistoryChart() {
    // No read has number 0, since lastRead_ is raised before use, so queued reads return at once.
    // The reset is queued behind them to close the connection on the thread that opened it, and
    // Join() keeps the members alive until then.
    wanted_.store(0);
    reader_.Run([this] { history_.reset(); });
    reader_.Join();
}

void HistoryChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and need no new read.
    if (!event->spontaneous()) reload();
}

void HistoryChart::reload() {
    if (window_.showingSite()) {
        // The site's rows are in its model already; a read of this laptop's is not drawn.
        awaited_ = 0;
        wanted_.store(0);
        ids_.clear();
        siteRows_.clear();
        store::SiteHistoryModel& site = *window_.siteModel();
        siteRows_.reserve(static_cast<size_t>(site.rowCount()));
        for (int i = 0; i < site.rowCount(); ++i) siteRows_.push_back(site.RowAt(i).row);
        // Sorted before the ids are taken, so both lists share one order; rows of the same time
        // keep the model's.
        std::stable_sort(siteRows_.begin(), siteRows_.end(),
                         [](const store::StoredRow& a, const store::StoredRow& b) {
                             return a.takenAt < b.takenAt;
                         });
        for (const store::StoredRow& row : siteRows_) ids_.push_back(row.id);
        draw(chart::ChartDataOf(store::ChartSamplesOf(siteRows_),
                                ChartLimits(window_.passLimitsKnown())));
        return;
    }
    // With read 1 under way and a new filter making read 2, awaited_ is 2 and the answer of read 1
    // is dropped when it arrives.
    const quint64 read = ++lastRead_;
    awaited_ = read;
    wanted_.store(read);
    reader_.Run([this, read, filter = window_.model().CurrentFilter(),
                 limits = ChartLimits(window_.passLimitsKnown())] {
        // A filter typed since has a read of its own queued behind this one.
        if (wanted_.load() != read) return;
        if (!history_) history_ = std::make_unique<store::History>(path_);
        std::vector<chart::Sample> samples;
        std::vector<QUuid> ids;
        // A store that cannot be read says so in the counts line; the charts are left empty.
        if (!history_->ChartSamples(filter, &samples, &ids)) {
            samples.clear();
            ids.clear();
        }
        chart::ChartData data = chart::ChartDataOf(std::move(samples), limits);
        platform::Worker::Post(
            this, [this, read, data = std::move(data), ids = std::move(ids)]() mutable {
                if (read != awaited_) return;
                awaited_ = 0;
                siteRows_.clear();
                ids_ = std::move(ids);
                draw(std::move(data));
            });
    });
}

void HistoryChart::draw(chart::ChartData data) {
    view_->setData(std::move(data), [this](int row) { return describe(row); });
    ++drawings_;
}

QString HistoryChart::describe(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    store::StoredRow r;
    if (window_.showingSite()) {
        r = siteRows_[static_cast<size_t>(row)];
    } else {
        // Looked up by id at the time of hovering; a row no longer in the store gives an empty
        // text.
        const std::vector<store::StoredRow> found =
            window_.model().Store().Rows({ids_[static_cast<size_t>(row)]});
        if (found.empty()) return {};
        r = found.front();
    }
    const results::ResultRow listed = r.ToResultRow();
    return QStringLiteral("%1\n%2\n%3　%4　%5")
        .arg(r.LocalTakenAt().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             r.ListedPlate().isEmpty() ? QStringLiteral("（无车牌/路名）") : r.ListedPlate(),
             listed.colour, listed.valueText(), listed.verdict);
}

void HistoryChart::selectInTable(int row) {
    if (row < 0 || row >= rowCount()) return;
    window_.selectRow(ids_[static_cast<size_t>(row)]);
}

std::map<QString, chart::Limits> ChartLimits(const std::map<QString, report::PassLimit>& byName) {
    std::map<QString, chart::Limits> out;
    for (const chart::ColourStyle& style : chart::ColourStyles()) {
        if (style.code.isEmpty()) continue;
        // A colour without a limit of its name gets no entry, not a limit of zero.
        if (auto it = byName.find(style.name); it != byName.end())
            out[style.code] = {it->second.upperTenths, it->second.lowerTenths};
    }
    return out;
}
