/*
 * Shows the stored results in a filtered table with counts and charts, and passes the selected
 * rows on to a CSV file, a PDF report, the saver or the main list. The filter controls lead to
 * applyFilter(), which queries the local or the site model by the chosen scope; the models'
 * signals bring the counts back. While the window is shown, a timer compares the store's data
 * version and refreshes with the selection kept. Selecting all of a partly fetched table is
 * remembered as a flag, and such a selection is handed on as filter and order instead of rows.
 * Long reads and writes run on a worker while a nested event loop keeps the window painting.
 */
#include "app/history_window.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/history_chart.h"
#include "app/saving.h"
#include "platform/file_dialog.h"
#include "platform/message.h"
#include "platform/object_name.h"
#include "platform/program_dir.h"
#include "platform/save_outcome.h"
#include "platform/worker.h"
#include "report/export_file.h"
#include "report/inspection_report.h"
#include "store/history_export.h"
#include "store/result_store.h"
#include "store/site_history_model.h"

namespace {

using platform::Named;

// Each change of a text field restarts this single-shot pause, so five letters typed 100 ms apart
// cause one query, 250 ms after the fifth.
constexpr int kTextPauseMs = 250;
// The window's height with the charts under the table.
constexpr int kChartHeight = 980;

// The data stored with each item is what applyFilter() and showingSite() read; the text is only
// for display.
QComboBox* Combo(QWidget* parent, const std::vector<std::pair<QString, QVariant>>& items) {
    auto* combo = new QComboBox(parent);
    for (const auto& [text, data] : items) combo->addItem(text, data);
    return combo;
}

// Begins disabled, to match its unticked check box; the date counts in the filter only while that
// box is ticked.
QDateEdit* DateEdit(QWidget* parent) {
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setEnabled(false);
    return edit;
}

// Takes a fraction, not a percentage: 0.9567 gives 95.7%.
QString Percent(double rate) {
    return QString::number(rate * 100, 'f', 1) + QLatin1Char('%');
}

// How often the window looks whether the store has changed while it is shown.
constexpr int kFollowMs = 500;
// Rows read from the store at a time for a selection of every row.
constexpr int kExportPage = 4096;

// Tells when the operator selects all (Ctrl+A, the context's select-all): the rows not fetched
// yet belong to the selection as well.
class HistoryTable : public QTableView {
  public:
    using QTableView::QTableView;
    std::function<void()> onSelectAll;
    void selectAll() override {
        // The base class goes first: its selection change makes watchSelection() clear
        // allSelected_, and only then may the callback set it. The other way round the flag would
        // be lost at once.
        QTableView::selectAll();
        if (onSelectAll) onSelectAll();
    }
};

// The order the list had them in: by time, and rows of one time as they were listed.
bool ListedBefore(const store::StoredRow& a, const store::StoredRow& b) {
    // Rows of 10:05, 10:00 (order 2) and 10:00 (order 1) come out as 10:00 (1), 10:00 (2), 10:05.
    if (a.takenAt != b.takenAt) return a.takenAt < b.takenAt;
    return a.listingOrder < b.listingOrder;
}

}  // namespace

HistoryWindow::HistoryWindow(store::ResultStore& store, Saver& saver, ListRows listRows,
                             QWidget* parent, const store::SiteConfig* site)
    : QWidget(parent, Qt::Window), store_(store), saver_(saver), listRows_(std::move(listRows)) {
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("历史记录"));
    model_ = new store::HistoryModel(store_.Path(), this);
    if (site) siteModel_ = new store::SiteHistoryModel(*site, this);
    // Both models have to exist by now: the table and the chart connect to them, and the scope
    // controls are built only if there is a site model.
    build();
    connect(model_, &store::HistoryModel::countsChanged, this, [this](const store::Counts& c) {
        // The local model goes on refreshing while the site is shown, and its counts must not
        // replace the site's.
        if (!showingSite()) showCounts(c);
    });
    if (siteModel_) {
        connect(siteModel_, &store::SiteHistoryModel::loaded, this, [this](const store::Counts& c) {
            // A load can finish after the operator has gone back to the local view; its counts are
            // then left out.
            if (!showingSite()) return;
            showCounts(c);
            fitDeviceColumn();
        });
        connect(siteModel_, &store::SiteHistoryModel::failed, this, &HistoryWindow::siteFailed);
    }
    textPause_.setSingleShot(true);
    textPause_.setInterval(kTextPauseMs);
    connect(&textPause_, &QTimer::timeout, this, &HistoryWindow::applyFilter);
    follow_.setInterval(kFollowMs);
    connect(&follow_, &QTimer::timeout, this, &HistoryWindow::followStore);
    // Rows fetched while every row is selected are selected as they come.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (allSelected_ && !showingSite()) selectFetched(first, last);
            });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // A reset empties the selection without a selectionChanged signal, so watchSelection()
        // does not hear of it and the flag has to be cleared here. refreshKeepingSelection() sets
        // selecting_ because it restores the selection itself.
        if (!selecting_) allSelected_ = false;
    });
    watchSelection();
    showCounts(model_->CurrentCounts());
    resize(1020, 620);
}

void HistoryWindow::build() {
    fromCheck_ = Named(new QCheckBox(QStringLiteral("从"), this), "historyFromCheck");
    fromEdit_ = Named(DateEdit(this), "historyFromEdit");
    toCheck_ = Named(new QCheckBox(QStringLiteral("到"), this), "historyToCheck");
    toEdit_ = Named(DateEdit(this), "historyToEdit");
    textEdit_ = Named(new QLineEdit(this), "historyTextEdit");
    textEdit_->setPlaceholderText(QStringLiteral("车牌/路名"));
    textEdit_->setClearButtonEnabled(true);
    colourCombo_ = Named(Combo(this, {{QStringLiteral("全部颜色"), QString()},
                                      {QStringLiteral("白色"), QStringLiteral("W")},
                                      {QStringLiteral("红色"), QStringLiteral("R")},
                                      {QStringLiteral("黄色"), QStringLiteral("Y")},
                                      {QStringLiteral("蓝色"), QStringLiteral("L")},
                                      {QStringLiteral("绿色"), QStringLiteral("G")},
                                      {QStringLiteral("褐色"), QStringLiteral("H")}}),
                         "historyColourCombo");
    verdictCombo_ = Named(Combo(this, {{QStringLiteral("全部判定"), QVariant()},
                                       {QStringLiteral("合格"), 1},
                                       {QStringLiteral("不合格"), 2},
                                       {QStringLiteral("临界状态"), 3}}),
                          "historyVerdictCombo");
    // The first item's invalid QVariant sets no condition in applyFilter(). The last item's data
    // is valid, so it does narrow the list, although its text is empty.
    sheetingCombo_ = Named(Combo(this, {{QStringLiteral("全部反光膜类型"), QVariant()},
                                        {QStringLiteral("反光标识"), QStringLiteral("反光标识")},
                                        {QStringLiteral("尾板"), QStringLiteral("尾板")},
                                        {QStringLiteral("无类型"), QString(QLatin1String(""))}}),
                           "historySheetingCombo");
    // Three states: an invalid value leaves the condition unset, while false is a condition of its
    // own and not the same as unset.
    kindCombo_ = Named(Combo(this, {{QStringLiteral("检测和导出"), QVariant()},
                                    {QStringLiteral("仅检测"), false},
                                    {QStringLiteral("仅导出记录"), true}}),
                       "historyKindCombo");

    auto* filters = new QHBoxLayout;
    filters->addWidget(fromCheck_);
    filters->addWidget(fromEdit_);
    filters->addWidget(toCheck_);
    filters->addWidget(toEdit_);
    filters->addWidget(textEdit_, 1);
    for (QComboBox* combo : {colourCombo_, verdictCombo_, sheetingCombo_, kindCombo_})
        filters->addWidget(combo);
    auto* historyTable = new HistoryTable(this);
    historyTable->onSelectAll = [this] { selectedAll(); };
    table_ = Named(historyTable, "historyTable");
    table_->setModel(model_);
    table_->setSortingEnabled(true);
    // With sorting enabled, a change of the header's indicator also sorts the model, so this sets
    // both the arrow and the order, newest first.
    table_->horizontalHeader()->setSortIndicator(store::HistoryModel::kTakenAtColumn,
                                                 Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setStretchLastSection(true);
    setColumnWidths();

    countsLabel_ = Named(new QLabel(this), "historyCountsLabel");
    csvButton_ = Named(new QPushButton(QStringLiteral("导出 CSV"), this), "historyCsvButton");
    saveButton_ = Named(new QPushButton(QStringLiteral("保存"), this), "historySaveButton");
    listButton_ = Named(new QPushButton(QStringLiteral("载入列表"), this), "historyListButton");
    reportButton_ = Named(new QPushButton(QStringLiteral("检测报告"), this), "historyReportButton");
    refreshButton_ = Named(new QPushButton(QStringLiteral("刷新"), this), "historyRefreshButton");
    chartButton_ = Named(new QPushButton(QStringLiteral("图表"), this), "historyChartButton");
    chartButton_->setCheckable(true);
    auto* actions = new QHBoxLayout;
    actions->addWidget(countsLabel_, 1);
    actions->addWidget(chartButton_);
    for (QPushButton* b : {refreshButton_, csvButton_, saveButton_, listButton_, reportButton_})
        actions->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    if (siteModel_) buildSiteControls(layout);
    layout->addLayout(filters);
    // Alone in the splitter the table has all of it, as it had without one.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(table_);
    chart_ = Named(new HistoryChart(*this, split), "historyChart");
    split->addWidget(chart_);
    split->setStretchFactor(1, 2);
    // Hidden until the button is pressed, and so without a read of its own; showing it triggers
    // the first one.
    chart_->hide();
    layout->addWidget(split, 1);
    // Room for the charts below the table while they are shown; the table's own height back
    // when they go, unless the window was resized meanwhile.
    connect(chartButton_, &QPushButton::toggled, this, [this, before = 0](bool on) mutable {
        chart_->setVisible(on);
        if (on && height() < kChartHeight) {
            // From the first height of 620 the window grows to 980 and returns to 620. Dragged to
            // 900 in between, it stays at 900, because the height is no longer the one set here.
            before = height();
            resize(width(), kChartHeight);
        } else if (!on && before > 0 && height() == kChartHeight) {
            resize(width(), std::exchange(before, 0));
        }
    });
    layout->addLayout(actions);

    connect(fromCheck_, &QCheckBox::toggled, fromEdit_, &QWidget::setEnabled);
    connect(toCheck_, &QCheckBox::toggled, toEdit_, &QWidget::setEnabled);
    for (QCheckBox* check : {fromCheck_, toCheck_})
        connect(check, &QCheckBox::toggled, this, &HistoryWindow::applyFilter);
    for (QDateEdit* edit : {fromEdit_, toEdit_})
        connect(edit, &QDateEdit::dateChanged, this, &HistoryWindow::applyFilter);
    connect(textEdit_, &QLineEdit::textChanged, this, [this] { textPause_.start(); });
    connect(textEdit_, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilter);
    for (QComboBox* combo : {colourCombo_, verdictCombo_, sheetingCombo_, kindCombo_})
        connect(combo, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilter);
    connect(refreshButton_, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(csvButton_, &QPushButton::clicked, this, &HistoryWindow::chooseCsv);
    // Another laptop's rows are that laptop's to save or list.
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (onlyOwnRowsSelected()) saveSelected();
    });
    // The saver is not owned by this window and may be busy already, so its state is taken once
    // now and followed by the signal afterwards.
    saveButton_->setEnabled(!saver_.running());
    connect(&saver_, &Saver::runningChanged, saveButton_,
            [this](bool running) { saveButton_->setEnabled(!running); });
    connect(listButton_, &QPushButton::clicked, this, [this] {
        if (onlyOwnRowsSelected()) listSelected();
    });
    connect(reportButton_, &QPushButton::clicked, this, &HistoryWindow::chooseReport);
}

// Every heading whole in the window's first size; the last column takes what is left.
void HistoryWindow::setColumnWidths() {
    // These nine add up to 870 of the window's first 1020 pixels.
    const struct {
        int column, width;
    } widths[] = {
        {store::HistoryModel::kTakenAtColumn, 150}, {store::HistoryModel::kSequenceColumn, 60},
        {store::HistoryModel::kPlateColumn, 170},   {store::HistoryModel::kSheetingColumn, 90},
        {store::HistoryModel::kColourColumn, 60},   {store::HistoryModel::kValueColumn, 80},
        {store::HistoryModel::kVerdictColumn, 80},  {store::HistoryModel::kSourceColumn, 110},
        {store::HistoryModel::kStateColumn, 70}};
    // The site's three columns more in about the same width: each a little narrower, headings
    // whole.
    const struct {
        // These twelve add up to 868, against 870 for the local nine, so the window needs no other
        // width for the site.
        int column, width;
    } siteWidths[] = {
        {store::HistoryModel::kTakenAtColumn, 140},    {store::HistoryModel::kSequenceColumn, 45},
        {store::HistoryModel::kPlateColumn, 84},       {store::HistoryModel::kSheetingColumn, 74},
        {store::HistoryModel::kColourColumn, 45},      {store::HistoryModel::kValueColumn, 65},
        {store::HistoryModel::kVerdictColumn, 70},     {store::HistoryModel::kSourceColumn, 70},
        {store::HistoryModel::kStateColumn, 55},       {store::HistoryModel::kDeviceColumn, 70},
        {store::SiteHistoryModel::kStationColumn, 70}, {store::SiteHistoryModel::kLaptopColumn, 80},
    };
    if (showingSite()) {
        for (const auto& w : siteWidths) table_->setColumnWidth(w.column, w.width);
        return;
    }
    for (const auto& w : widths) table_->setColumnWidth(w.column, w.width);
}

// The site's device numbers whole (up to twelve characters), never less than the first width.
void HistoryWindow::fitDeviceColumn() {
    const int column = store::HistoryModel::kDeviceColumn;
    // The floor is the width on entry, which an earlier load may have raised. If one load widens
    // the column to 100 and the next needs only 80, it stays at 100 until setColumnWidths() runs
    // again.
    const int width = table_->columnWidth(column);
    table_->resizeColumnToContents(column);
    if (table_->columnWidth(column) < width) table_->setColumnWidth(column, width);
}

// A row of their own above the other filters, which keep their room.
void HistoryWindow::buildSiteControls(QVBoxLayout* layout) {
    scopeCombo_ =
        Named(Combo(this, {{QStringLiteral("本机"), false}, {QStringLiteral("全站"), true}}),
              "historyScopeCombo");
    stationEdit_ = Named(new QLineEdit(this), "historyStationEdit");
    stationEdit_->setPlaceholderText(QStringLiteral("站点"));
    laptopEdit_ = Named(new QLineEdit(this), "historyLaptopEdit");
    laptopEdit_->setPlaceholderText(QStringLiteral("电脑"));
    for (QLineEdit* edit : {stationEdit_, laptopEdit_}) {
        edit->setClearButtonEnabled(true);
        edit->setMinimumWidth(140);
        // Station and laptop are used by the site query alone, so showScope() enables them
        // together with that view.
        edit->setEnabled(false);
        connect(edit, &QLineEdit::textChanged, this, [this] { textPause_.start(); });
        connect(edit, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilter);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(scopeCombo_);
    row->addWidget(stationEdit_);
    row->addWidget(laptopEdit_);
    row->addStretch(1);
    layout->addLayout(row);
    // Connected after the combo has been filled: adding the first item moves the current index
    // from -1 to 0, which would otherwise run showScope() in the middle of building.
    connect(scopeCombo_, &QComboBox::currentIndexChanged, this, &HistoryWindow::showScope);
}

// Walks the shown model from the top, fetching further rows whenever it reaches the end of those
// present. An id the present filter does not let through leaves the selection as it was, at the
// cost of having fetched everything.
void HistoryWindow::selectRow(const QUuid& id) {
    QAbstractItemModel* model = table_->model();
    const auto idAt = [&](int i) {
        return showingSite() ? siteModel_->RowAt(i).row.id : model_->RowAt(i).id;
    };
    for (int i = 0;; ++i) {
        if (i >= model->rowCount()) {
            if (!model->canFetchMore({})) return;
            model->fetchMore({});
            // A fetch that brought no rows ends the search, so that the loop cannot read past the
            // last row or ask for ever.
            if (i >= model->rowCount()) return;
        }
        if (idAt(i) != id) continue;
        table_->selectionModel()->setCurrentIndex(
            model->index(i, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table_->scrollTo(model->index(i, 0));
        return;
    }
}

bool HistoryWindow::showingSite() const {
    // Without a site there is no scope combo, and the window is then local throughout.
    return scopeCombo_ && scopeCombo_->currentData().toBool();
}

void HistoryWindow::showScope() {
    const bool site = showingSite();
    QItemSelectionModel* old = table_->selectionModel();
    if (site)
        table_->setModel(siteModel_);
    else
        table_->setModel(model_);
    // setModel() gives the view a new selection model and does not delete the former one. It is
    // deleted only now because the view was using it until the switch.
    delete old;
    allSelected_ = false;
    // The earlier connection went with the deleted selection model, so the new one has to be
    // watched afresh.
    watchSelection();
    setColumnWidths();
    table_->horizontalHeader()->setSortIndicator(store::HistoryModel::kTakenAtColumn,
                                                 Qt::DescendingOrder);
    for (QLineEdit* edit : {stationEdit_, laptopEdit_}) edit->setEnabled(site);
    // The local view's counts as they are; the site's once its first load is in.
    if (!site) showCounts(model_->CurrentCounts());
    // Both views share the filter controls, so what was changed while the other one was shown
    // reaches this model only here.
    applyFilter();
}

// One row of another laptop refuses the whole action: with three own rows and one foreign, nothing
// is saved or listed. Local rows need no check.
bool HistoryWindow::onlyOwnRowsSelected() {
    if (!showingSite()) return true;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        if (siteModel_->IsOwn(index.row())) continue;
        ShowMessage(QStringLiteral("所选记录中有其他电脑的记录，只能在那台电脑上保存或载入列表"));
        return false;
    }
    return true;
}

void HistoryWindow::siteFailed(const QString& reason) {
    // A failure that arrives after the switch back to the local view would wrongly replace the
    // local counts.
    if (showingSite()) countsLabel_->setText(QStringLiteral("站点库无法读取：%1").arg(reason));
}

void HistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rows listed since it was last open.
    if (!event->spontaneous()) {
        refresh();
        // Noted so that the timer's first tick does not refresh a second time for changes the line
        // above has already read.
        seenVersion_ = model_->Store().DataVersion();
    }
    follow_.start();
}

void HistoryWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising sends a spontaneous hide event, so a minimised window goes on following the
    // store.
    if (!event->spontaneous()) follow_.stop();
}

void HistoryWindow::followStore() {
    // Timers still fire inside the loop of runAside(), and a refresh there would reset the model
    // during an export. seenVersion_ is left alone, so the first tick afterwards notices the
    // change.
    if (!isVisible() || aside_) return;
    const qint64 version = model_->Store().DataVersion();
    if (version == seenVersion_) return;
    seenVersion_ = version;
    // The site's view is the server's, read when asked; the local counts still follow.
    refreshKeepingSelection();
}

void HistoryWindow::refreshKeepingSelection() {
    if (showingSite()) {
        // The local model is not in the table now, so there is no selection or scroll position to
        // keep.
        model_->Refresh();
        return;
    }
    // At least this many rows are fetched again, if there are so many, since otherwise selected
    // rows further down and the scroll position could not be restored.
    const int fetched = model_->rowCount();
    const bool all = allSelected_;
    QSet<QUuid> picked;
    if (!all)
        for (const QModelIndex& index : table_->selectionModel()->selectedRows())
            picked.insert(model_->RowAt(index.row()).id);
    const QModelIndex current = table_->currentIndex();
    // Remembered by id because a refresh can move rows: with the newest first, two new records
    // turn row 3 into row 5.
    const QUuid currentId = current.isValid() ? model_->RowAt(current.row()).id : QUuid();
    const int currentColumn = current.isValid() ? current.column() : 0;
    const int scroll = table_->verticalScrollBar()->value();

    // Set before the refresh so that the reset and selection handlers do not take these changes
    // for the operator's and clear allSelected_.
    selecting_ = true;
    model_->Refresh();
    while (model_->rowCount() < fetched && model_->canFetchMore({})) model_->fetchMore({});
    // Gathered first and applied in one call, which gives one selection change instead of one for
    // each row. Rows that are gone or no longer match simply drop out.
    QItemSelection selection;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QUuid id = model_->RowAt(row).id;
        // NoUpdate moves the current cell, where the keyboard continues, without selecting
        // anything.
        if (id == currentId)
            table_->selectionModel()->setCurrentIndex(model_->index(row, currentColumn),
                                                      QItemSelectionModel::NoUpdate);
        if (!all && picked.contains(id))
            selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
    }
    if (all && model_->rowCount() > 0) {
        table_->selectAll();
        // Set from the copy taken before the refresh, since the handlers that ran in between need
        // not have left the flag true.
        allSelected_ = true;
    } else if (!selection.isEmpty()) {
        table_->selectionModel()->select(selection, QItemSelectionModel::Select);
    }
    selecting_ = false;
    // Comes last: with fewer rows present the scroll bar would cut the value down, and moving the
    // current cell can scroll the table.
    table_->verticalScrollBar()->setValue(scroll);
}

// Any selection change not made by the window itself ends the state of every row being selected.
// The connection belongs to one selection model, so this must be called again whenever the table
// gets another.
void HistoryWindow::watchSelection() {
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!selecting_) allSelected_ = false;
    });
}

void HistoryWindow::selectedAll() {
    if (showingSite() || selecting_) return;
    // Selecting all in an empty table selects nothing, and must not count rows that arrive later
    // as chosen.
    allSelected_ = table_->selectionModel()->hasSelection();
}

void HistoryWindow::selectFetched(int first, int last) {
    // Without this mark the window's own change would look like the operator's and end the very
    // state being extended.
    selecting_ = true;
    // The range covers every column because selectedRows() returns only rows selected in all of
    // them.
    table_->selectionModel()->select(
        QItemSelection(model_->index(first, 0), model_->index(last, model_->columnCount() - 1)),
        QItemSelectionModel::Select);
    selecting_ = false;
}

void HistoryWindow::applyFilter() {
    // Whichever control led here, the texts are read now; a pause still running would only repeat
    // the same query.
    textPause_.stop();
    store::Filter filter;
    // The two ends are independent: with one box ticked the period is open on the other side.
    if (fromCheck_->isChecked()) filter.from = fromEdit_->date();
    if (toCheck_->isChecked()) filter.to = toEdit_->date();
    filter.text = textEdit_->text().trimmed();
    filter.colour = colourCombo_->currentData().toString();
    // An invalid value leaves the field unset, which means no condition.
    if (const QVariant v = verdictCombo_->currentData(); v.isValid()) filter.verdict = v.toInt();
    if (const QVariant v = sheetingCombo_->currentData(); v.isValid())
        filter.sheeting = v.toString();
    if (const QVariant v = kindCombo_->currentData(); v.isValid()) filter.retrieved = v.toBool();
    if (showingSite()) {
        // The site's query takes station and laptop besides the common filter, and is limited to
        // kMaxRows rows.
        siteModel_->Load({stationEdit_->text().trimmed(), laptopEdit_->text().trimmed(), filter,
                          store::SiteHistoryModel::kMaxRows});
        return;
    }
    model_->SetFilter(filter);
}

void HistoryWindow::refresh() {
    // The site model is queried with the whole filter again, so text still waiting for its pause
    // is included. The local model repeats the filter it already has.
    if (showingSite())
        applyFilter();
    else
        model_->Refresh();
}

void HistoryWindow::showCounts(const store::Counts& counts) {
    countsLabel_->setText(QStringLiteral("共 %1 条　合格 %2　不合格 %3　临界状态 %4　合格率 %5")
                              .arg(counts.rows)
                              .arg(counts.pass)
                              .arg(counts.fail)
                              .arg(counts.borderline)
                              .arg(Percent(counts.PassRate())));
    // Counts from a store that cannot be read could pass for those of an empty one, so the reason
    // takes their place.
    if (!showingSite() && !model_->Store().Ok())
        countsLabel_->setText(QStringLiteral("结果库无法读取：%1")
                                  .arg(store::ReadProblemReason(model_->Store().LastProblem())));
}

// Returns one of two forms, and callers must look at everyRow first. If 10000 rows match, 300 are
// fetched and all are selected, it holds filter and order with no rows. Once the model is
// complete, or for a picked selection, it holds the rows themselves.
HistoryWindow::Selection HistoryWindow::selection() const {
    Selection out;
    if (!showingSite() && allSelected_ && !model_->Complete()) {
        out.everyRow = true;
        out.filter = model_->CurrentFilter();
        out.order = model_->CurrentOrder();
        return out;
    }
    std::vector<int> indexes;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        indexes.push_back(index.row());
    // The selection lists its rows in the order they were picked; sorting gives the order of the
    // table.
    std::sort(indexes.begin(), indexes.end());
    out.rows.reserve(indexes.size());
    for (int row : indexes) {
        if (showingSite()) {
            const store::SiteRow& site = siteModel_->RowAt(row);
            out.rows.push_back(site.row);
            // Added in step with the rows, so that origins[i] belongs to rows[i]; local selections
            // leave the list empty.
            out.origins.push_back({site.station, site.laptop, site.pushedBy});
        } else {
            out.rows.push_back(model_->RowAt(row));
        }
    }
    return out;
}

void HistoryWindow::setActionsEnabled(bool enabled) {
    for (QPushButton* b : {refreshButton_, csvButton_, listButton_, reportButton_})
        b->setEnabled(enabled);
    // The end of a read or export must not enable saving while the saver is still at work.
    saveButton_->setEnabled(enabled && !saver_.running());
}

// Returns only after the work has finished, so the work may refer to the caller's local variables.
// It runs on another thread and must keep off the widgets and the window's own store connection;
// that is why callers copy the path and open a store::History of their own.
void HistoryWindow::runAside(const std::function<void()>& work) {
    // Set before the loop starts, since followStore() can be called from inside it.
    aside_ = true;
    setActionsEnabled(false);
    QEventLoop loop;
    // Joined below, which orders what the work wrote before what this thread reads next.
    platform::Worker aside;
    aside.Run([&work, &loop] {
        work();
        // Posted to the loop's thread instead of called directly: a quit() that comes before
        // exec() has begun is lost, and the window would wait for ever.
        platform::Worker::Post(&loop, [&loop] { loop.quit(); });
    });
    // Painting goes on; clicks and keys wait. A program that is ending leaves this loop at once,
    // and the work is waited for all the same.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    aside.Join();
    setActionsEnabled(true);
    aside_ = false;
}

// An empty result means that nothing is selected or that the read failed; in the second case the
// operator has already been told. Callers stop on either.
std::vector<store::StoredRow> HistoryWindow::selectedRows() {
    Selection chosen = selection();
    if (!chosen.everyRow) return std::move(chosen.rows);
    std::vector<store::StoredRow> rows;
    bool read = false;
    store::Problem problem;
    runAside([&, path = store_.Path()] {
        store::History history(path);
        // At 4096 rows a page, 10000 rows come as 4096, 4096 and 1808. Returning true from the
        // callback asks for the next page.
        read = history.EachPage(chosen.filter, chosen.order, kExportPage,
                                [&](std::vector<store::StoredRow>& page) {
                                    rows.insert(rows.end(), std::make_move_iterator(page.begin()),
                                                std::make_move_iterator(page.end()));
                                    return true;
                                });
        // Fetched here because the connection ends with this block.
        if (!read) problem = history.LastProblem();
    });
    // Pages that did arrive are thrown away, as part of a selection must not pass for the whole.
    if (!read) {
        ShowMessage(QStringLiteral("结果库无法读取：%1").arg(store::ProblemReason(problem)));
        return {};
    }
    return rows;
}

bool HistoryWindow::haveSelection() {
    if (table_->selectionModel()->hasSelection()) return true;
    ShowMessage(QStringLiteral("请先在表中选择记录"));
    return false;
}

void HistoryWindow::chooseCsv() {
    // Asked first, so that nobody chooses a file name for an export with nothing in it.
    if (!haveSelection()) return;
    const QString path =
        platform::ChooseSaveFile(this, QStringLiteral("导出 CSV"),
                                 platform::ReportDirectory() + QStringLiteral("/历史记录.csv"),
                                 QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty()) exportCsv(path);
}

void HistoryWindow::chooseReport() {
    if (!haveSelection()) return;
    const QString path =
        platform::ChooseSaveFile(this, QStringLiteral("检测报告"),
                                 platform::ReportDirectory() + QStringLiteral("/检测报告.pdf"),
                                 QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty()) writeReport(path);
}

bool HistoryWindow::exportCsv(const QString& path) {
    // Selection and scope are taken on the UI thread before the work starts, which leaves the
    // worker no widget to ask.
    const Selection chosen = selection();
    const bool site = showingSite();
    qint64 written = 0;
    // Stays true for picked rows, which need no read, so that a failure there is put down to the
    // file.
    bool read = true;
    store::Problem problem;
    report::ExportFile file(path);
    bool exported = false;
    // Page by page: a selection of every row never has to be held at once. Rows the store could
    // not give would make a file that looks whole and is not: then nothing is put in place.
    runAside([&, storePath = store_.Path()] {
        exported = file.WriteWhole([&](std::ostream& csv) {
            // Excel reads it as UTF-8 only with the mark. The site's rows say where they came from.
            store::WriteHistoryCsvHeader(true, site, csv);
            if (!chosen.everyRow) {
                // Origins matter in this branch alone, since selection() uses the every-row form
                // only for the local view.
                store::WriteHistoryCsvRecords(chosen.rows, csv, site ? &chosen.origins : nullptr);
                written = static_cast<qint64>(chosen.rows.size());
                return true;
            }
            store::History history(storePath);
            read = history.EachPage(chosen.filter, chosen.order, kExportPage,
                                    [&](std::vector<store::StoredRow>& page) {
                                        store::WriteHistoryCsvRecords(page, csv);
                                        written += static_cast<qint64>(page.size());
                                        // A stream that has failed, on a full disk for instance,
                                        // ends the reading instead of going through the remaining
                                        // pages.
                                        return static_cast<bool>(csv);
                                    });
            // EachPage() also returns false when the callback stopped it, so the store is to blame
            // only while the stream is still good.
            if (!read && csv) problem = history.LastProblem();
            // False, meaning the rows are incomplete, is returned for a store failure only. With a
            // failed stream the result is true, and WriteWhole() is left to find the file's own
            // error.
            return read || !csv;
        });
    });
    // The file's reason is shown if it has an error or the rows were read; the store's only when
    // reading failed and the file has none.
    if (!exported) {
        platform::ShowSaveOutcome(
            QStringLiteral("导出失败"), QFileInfo(path).absolutePath(), {}, true,
            file.Error() != 0 || read ? file.Reason() : store::ReadProblemReason(problem));
        return false;
    }
    platform::ShowSaveOutcome(QStringLiteral("已导出 %1 条").arg(written),
                              QFileInfo(path).absolutePath(), {QFileInfo(path).fileName()}, false,
                              {});
    return true;
}

bool HistoryWindow::writeReport(const QString& path) {
    const Selection chosen = selection();
    report::InspectionReport inspection{QDateTime::currentDateTime(), {}, {}};
    // Asked for on the UI thread before the work begins; with no callback set, the report gets no
    // limits.
    if (knownPassLimits_) inspection.passLimits = knownPassLimits_();
    bool read = true;
    store::Problem problem;
    QString why;
    bool written = false;
    // A report of many rows takes long to paint: off the UI thread as well (Qt paints text onto
    // a PDF on any thread).
    runAside([&, storePath = store_.Path()] {
        if (chosen.everyRow) {
            store::History history(storePath);
            // Unlike the CSV export, the report needs all its rows together, so the pages are
            // collected before anything is painted.
            read = history.EachPage(chosen.filter, chosen.order, kExportPage,
                                    [&](std::vector<store::StoredRow>& page) {
                                        for (const store::StoredRow& row : page)
                                            inspection.rows.push_back(store::InspectionRowOf(row));
                                        return true;
                                    });
            if (!read) problem = history.LastProblem();
        } else {
            for (const store::StoredRow& row : chosen.rows)
                inspection.rows.push_back(store::InspectionRowOf(row));
        }
        // No report is made from an incomplete read; written then stays false and the store's
        // reason is shown below.
        if (read) written = report::WriteInspectionReport(inspection, path, &why);
    });
    if (!read) why = store::ReadProblemReason(problem);
    platform::ShowSaveOutcome(
        written ? QStringLiteral("检测报告已保存") : QStringLiteral("检测报告保存失败"),
        QFileInfo(path).absolutePath(), {QFileInfo(path).fileName()}, !written, why);
    return written;
}

void HistoryWindow::saveSelected() {
    // Asked again although the button follows the saver, because a second start must not happen
    // during a run.
    if (saver_.running() || !haveSelection()) return;
    const std::vector<store::StoredRow> rows = selectedRows();
    // The read failed and a message has been shown, so there is nothing to add.
    if (rows.empty()) return;
    std::vector<results::ResultRow> listed;
    std::vector<QUuid> ids;
    std::vector<QString> plates;
    listed.reserve(rows.size());
    ids.reserve(rows.size());
    for (const store::StoredRow& row : rows) {
        listed.push_back(row.ToResultRow());
        // The ids are collected in the same order as the listed rows, so that results by row can
        // be matched to them afterwards.
        ids.push_back(row.id);
        plates.push_back(row.plate);
    }
    // A report is named after the plate box's text in the main window: here, one for each plate.
    saver_.start(std::move(listed), report::OneReportPerPlate(plates),
                 [&store = store_, ids = std::move(ids)](const SavedRows& saved) {
                     // The callback holds the store and its own ids but not the window, so it does
                     // not need the window when saving ends; the store must still exist. Unless
                     // all records were written, no row is marked.
                     if (saved.allRecordsWritten) store.MarkSavedRows(ids, saved.filesOfRow);
                 });
}

// Takes the whole selection into memory, even one of every row, because the list needs it in an
// order of its own and not page by page.
void HistoryWindow::listSelected() {
    if (!haveSelection()) return;
    std::vector<store::StoredRow> rows = selectedRows();
    if (rows.empty()) return;
    // Back into the list as they were listed, whatever order the table shows.
    std::stable_sort(rows.begin(), rows.end(), ListedBefore);
    listRows_(rows);
}
