#include "app/history_window.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "app/saving.h"
#include "platform/file_dialog.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "platform/save_outcome.h"
#include "report/export_file.h"
#include "report/inspection_report.h"
#include "store/history_export.h"
#include "store/result_store.h"
#include "store/site_history_model.h"

namespace {

constexpr int kTextPauseMs = 250;

QComboBox* Combo(QWidget* parent, const std::vector<std::pair<QString, QVariant>>& items) {
    auto* combo = new QComboBox(parent);
    for (const auto& [text, data] : items) combo->addItem(text, data);
    return combo;
}

QDateEdit* DateEdit(QWidget* parent) {
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setEnabled(false);
    return edit;
}

QString Percent(double rate) {
    return QString::number(rate * 100, 'f', 1) + QLatin1Char('%');
}

}  // namespace

HistoryWindow::HistoryWindow(store::ResultStore& store, Saver& saver, ListRows listRows,
                             QWidget* parent, const store::SiteConfig* site)
    : QWidget(parent, Qt::Window), store_(store), saver_(saver), listRows_(std::move(listRows)) {
    setWindowTitle(QStringLiteral("历史记录"));
    model_ = new store::HistoryModel(store_.Path(), this);
    if (site) siteModel_ = new store::SiteHistoryModel(*site, this);
    build();
    connect(model_, &store::HistoryModel::countsChanged, this, [this](const store::Counts& c) {
        if (!showingSite()) showCounts(c);
    });
    if (siteModel_) {
        connect(siteModel_, &store::SiteHistoryModel::loaded, this, [this](const store::Counts& c) {
            if (!showingSite()) return;
            showCounts(c);
            fitDeviceColumn();
        });
        connect(siteModel_, &store::SiteHistoryModel::failed, this, &HistoryWindow::siteFailed);
    }
    textPause_.setSingleShot(true);
    textPause_.setInterval(kTextPauseMs);
    connect(&textPause_, &QTimer::timeout, this, &HistoryWindow::applyFilter);
    showCounts(model_->CurrentCounts());
    resize(1020, 620);
}

void HistoryWindow::build() {
    fromCheck = new QCheckBox(QStringLiteral("从"), this);
    fromEdit = DateEdit(this);
    toCheck = new QCheckBox(QStringLiteral("到"), this);
    toEdit = DateEdit(this);
    textEdit = new QLineEdit(this);
    textEdit->setPlaceholderText(QStringLiteral("车牌/路名"));
    textEdit->setClearButtonEnabled(true);
    colourCombo = Combo(this, {{QStringLiteral("全部颜色"), QString()},
                               {QStringLiteral("白色"), QStringLiteral("W")},
                               {QStringLiteral("红色"), QStringLiteral("R")},
                               {QStringLiteral("黄色"), QStringLiteral("Y")},
                               {QStringLiteral("蓝色"), QStringLiteral("L")},
                               {QStringLiteral("绿色"), QStringLiteral("G")},
                               {QStringLiteral("褐色"), QStringLiteral("H")}});
    verdictCombo = Combo(this, {{QStringLiteral("全部判定"), QVariant()},
                                {QStringLiteral("合格"), 1},
                                {QStringLiteral("不合格"), 2},
                                {QStringLiteral("临界状态"), 3}});
    sheetingCombo = Combo(this, {{QStringLiteral("全部反光膜类型"), QVariant()},
                                 {QStringLiteral("反光标识"), QStringLiteral("反光标识")},
                                 {QStringLiteral("尾板"), QStringLiteral("尾板")},
                                 {QStringLiteral("无类型"), QString(QLatin1String(""))}});
    kindCombo = Combo(this, {{QStringLiteral("检测和导出"), QVariant()},
                             {QStringLiteral("仅检测"), false},
                             {QStringLiteral("仅导出记录"), true}});

    auto* filters = new QHBoxLayout;
    filters->addWidget(fromCheck);
    filters->addWidget(fromEdit);
    filters->addWidget(toCheck);
    filters->addWidget(toEdit);
    filters->addWidget(textEdit, 1);
    for (QComboBox* combo : {colourCombo, verdictCombo, sheetingCombo, kindCombo})
        filters->addWidget(combo);
    table = new QTableView(this);
    table->setModel(model_);
    table->setSortingEnabled(true);
    table->horizontalHeader()->setSortIndicator(store::HistoryModel::kTakenAtColumn,
                                                Qt::DescendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(true);
    setColumnWidths();

    countsLabel = new QLabel(this);
    csvButton = new QPushButton(QStringLiteral("导出 CSV"), this);
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    listButton = new QPushButton(QStringLiteral("载入列表"), this);
    reportButton = new QPushButton(QStringLiteral("检测报告"), this);
    refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    auto* actions = new QHBoxLayout;
    actions->addWidget(countsLabel, 1);
    for (QPushButton* b : {refreshButton, csvButton, saveButton, listButton, reportButton})
        actions->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    if (siteModel_) buildSiteControls(layout);
    layout->addLayout(filters);
    layout->addWidget(table, 1);
    layout->addLayout(actions);

    connect(fromCheck, &QCheckBox::toggled, fromEdit, &QWidget::setEnabled);
    connect(toCheck, &QCheckBox::toggled, toEdit, &QWidget::setEnabled);
    for (QCheckBox* check : {fromCheck, toCheck})
        connect(check, &QCheckBox::toggled, this, &HistoryWindow::applyFilter);
    for (QDateEdit* edit : {fromEdit, toEdit})
        connect(edit, &QDateEdit::dateChanged, this, &HistoryWindow::applyFilter);
    connect(textEdit, &QLineEdit::textChanged, this, [this] { textPause_.start(); });
    connect(textEdit, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilter);
    for (QComboBox* combo : {colourCombo, verdictCombo, sheetingCombo, kindCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, &HistoryWindow::applyFilter);
    connect(refreshButton, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(csvButton, &QPushButton::clicked, this, &HistoryWindow::chooseCsv);
    // Another laptop's rows are that laptop's to save or list.
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (onlyOwnRowsSelected()) saveSelected();
    });
    saveButton->setEnabled(!saver_.running());
    connect(&saver_, &Saver::runningChanged, saveButton,
            [this](bool running) { saveButton->setEnabled(!running); });
    connect(listButton, &QPushButton::clicked, this, [this] {
        if (onlyOwnRowsSelected()) listSelected();
    });
    connect(reportButton, &QPushButton::clicked, this, &HistoryWindow::chooseReport);
}

// Every heading whole in the window's first size; the last column takes what is left.
void HistoryWindow::setColumnWidths() {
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
        for (const auto& w : siteWidths) table->setColumnWidth(w.column, w.width);
        return;
    }
    for (const auto& w : widths) table->setColumnWidth(w.column, w.width);
}

// The site's device numbers whole (up to twelve characters), never less than the first width.
void HistoryWindow::fitDeviceColumn() {
    const int column = store::HistoryModel::kDeviceColumn;
    const int width = table->columnWidth(column);
    table->resizeColumnToContents(column);
    if (table->columnWidth(column) < width) table->setColumnWidth(column, width);
}

// A row of their own above the other filters, which keep their room.
void HistoryWindow::buildSiteControls(QVBoxLayout* layout) {
    scopeCombo = Combo(this, {{QStringLiteral("本机"), false}, {QStringLiteral("全站"), true}});
    stationEdit = new QLineEdit(this);
    stationEdit->setPlaceholderText(QStringLiteral("站点"));
    laptopEdit = new QLineEdit(this);
    laptopEdit->setPlaceholderText(QStringLiteral("电脑"));
    for (QLineEdit* edit : {stationEdit, laptopEdit}) {
        edit->setClearButtonEnabled(true);
        edit->setMinimumWidth(140);
        edit->setEnabled(false);
        connect(edit, &QLineEdit::textChanged, this, [this] { textPause_.start(); });
        connect(edit, &QLineEdit::returnPressed, this, &HistoryWindow::applyFilter);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(scopeCombo);
    row->addWidget(stationEdit);
    row->addWidget(laptopEdit);
    row->addStretch(1);
    layout->addLayout(row);
    connect(scopeCombo, &QComboBox::currentIndexChanged, this, &HistoryWindow::showScope);
}

bool HistoryWindow::showingSite() const {
    return scopeCombo && scopeCombo->currentData().toBool();
}

void HistoryWindow::showScope() {
    const bool site = showingSite();
    QItemSelectionModel* old = table->selectionModel();
    if (site)
        table->setModel(siteModel_);
    else
        table->setModel(model_);
    delete old;
    setColumnWidths();
    table->horizontalHeader()->setSortIndicator(store::HistoryModel::kTakenAtColumn,
                                                Qt::DescendingOrder);
    for (QLineEdit* edit : {stationEdit, laptopEdit}) edit->setEnabled(site);
    // The local view's counts as they are; the site's once its first load is in.
    if (!site) showCounts(model_->CurrentCounts());
    applyFilter();
}

bool HistoryWindow::onlyOwnRowsSelected() {
    if (!showingSite()) return true;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
        if (siteModel_->IsOwn(index.row())) continue;
        ShowMessage(QStringLiteral("所选记录中有其他电脑的记录，只能在那台电脑上保存或载入列表"));
        return false;
    }
    return true;
}

void HistoryWindow::siteFailed(const QString& reason) {
    if (showingSite()) countsLabel->setText(QStringLiteral("站点库无法读取：%1").arg(reason));
}

void HistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rows listed since it was last open.
    if (!event->spontaneous()) refresh();
}

void HistoryWindow::applyFilter() {
    textPause_.stop();
    store::Filter filter;
    if (fromCheck->isChecked()) filter.from = fromEdit->date();
    if (toCheck->isChecked()) filter.to = toEdit->date();
    filter.text = textEdit->text().trimmed();
    filter.colour = colourCombo->currentData().toString();
    if (const QVariant v = verdictCombo->currentData(); v.isValid()) filter.verdict = v.toInt();
    if (const QVariant v = sheetingCombo->currentData(); v.isValid())
        filter.sheeting = v.toString();
    if (const QVariant v = kindCombo->currentData(); v.isValid()) filter.retrieved = v.toBool();
    if (showingSite()) {
        siteModel_->Load({stationEdit->text().trimmed(), laptopEdit->text().trimmed(), filter,
                          store::SiteHistoryModel::kMaxRows});
        return;
    }
    model_->SetFilter(filter);
}

void HistoryWindow::refresh() {
    if (showingSite())
        applyFilter();
    else
        model_->Refresh();
}

void HistoryWindow::showCounts(const store::Counts& counts) {
    countsLabel->setText(QStringLiteral("共 %1 条　合格 %2　不合格 %3　临界状态 %4　合格率 %5")
                             .arg(counts.rows)
                             .arg(counts.pass)
                             .arg(counts.fail)
                             .arg(counts.borderline)
                             .arg(Percent(counts.PassRate())));
    if (!showingSite() && !model_->Store().Ok())
        countsLabel->setText(QStringLiteral("结果库无法读取：%1")
                                 .arg(store::ReadProblemReason(model_->Store().LastProblem())));
}

std::vector<store::StoredRow> HistoryWindow::selectedRows() const {
    std::vector<int> indexes;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        indexes.push_back(index.row());
    std::sort(indexes.begin(), indexes.end());
    std::vector<store::StoredRow> rows;
    rows.reserve(indexes.size());
    for (int row : indexes)
        rows.push_back(showingSite() ? siteModel_->RowAt(row).row : model_->RowAt(row));
    return rows;
}

bool HistoryWindow::haveSelection() {
    if (table->selectionModel()->hasSelection()) return true;
    ShowMessage(QStringLiteral("请先在表中选择记录"));
    return false;
}

void HistoryWindow::chooseCsv() {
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
    const std::vector<store::StoredRow> rows = selectedRows();
    // The site's rows say where they came from.
    std::vector<store::RowOrigin> origins;
    if (showingSite()) {
        std::vector<int> indexes;
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            indexes.push_back(index.row());
        std::sort(indexes.begin(), indexes.end());
        for (int row : indexes)
            origins.push_back({siteModel_->RowAt(row).station, siteModel_->RowAt(row).laptop,
                               siteModel_->RowAt(row).pushedBy});
    }
    // Excel reads it as UTF-8 only with the mark.
    report::ExportFile file(path);
    if (!file.WriteWhole([&](std::ostream& csv) {
            store::WriteHistoryCsv(rows, true, csv, showingSite() ? &origins : nullptr);
        })) {
        platform::ShowSaveOutcome(QStringLiteral("导出失败"), QFileInfo(path).absolutePath(), {},
                                  true, file.Reason());
        return false;
    }
    platform::ShowSaveOutcome(QStringLiteral("已导出 %1 条").arg(rows.size()),
                              QFileInfo(path).absolutePath(), {QFileInfo(path).fileName()}, false,
                              {});
    return true;
}

bool HistoryWindow::writeReport(const QString& path) {
    report::InspectionReport inspection{QDateTime::currentDateTime(), {}, {}};
    if (knownPassLimits_) inspection.passLimits = knownPassLimits_();
    for (const store::StoredRow& row : selectedRows())
        inspection.rows.push_back(store::InspectionRowOf(row));
    QString why;
    const bool written = report::WriteInspectionReport(inspection, path, &why);
    platform::ShowSaveOutcome(
        written ? QStringLiteral("检测报告已保存") : QStringLiteral("检测报告保存失败"),
        QFileInfo(path).absolutePath(), {QFileInfo(path).fileName()}, !written, why);
    return written;
}

void HistoryWindow::saveSelected() {
    if (saver_.running() || !haveSelection()) return;
    const std::vector<store::StoredRow> rows = selectedRows();
    std::vector<results::ResultRow> listed;
    std::vector<QUuid> ids;
    std::vector<QString> plates;
    for (const store::StoredRow& row : rows) {
        listed.push_back(row.ToResultRow());
        ids.push_back(row.id);
        plates.push_back(row.plate);
    }
    // A report is named after the plate box's text in the main window: here, one for each plate.
    saver_.start(std::move(listed), report::OneReportPerPlate(plates),
                 [&store = store_, ids = std::move(ids)](const SavedRows& saved) {
                     if (saved.allRecordsWritten) store.MarkSavedRows(ids, saved.filesOfRow);
                 });
}

void HistoryWindow::listSelected() {
    if (!haveSelection()) return;
    listRows_(selectedRows());
}
