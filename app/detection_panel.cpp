#include "app/detection_panel.h"

#include <QHeaderView>
#include <QLabel>

#include <array>

#include "platform/fonts.h"
#include "platform/message.h"
#include "platform/program_dir.h"
#include "session/instrument_session.h"

namespace {

const QString kStart = QStringLiteral("开始检测");
const QString kStop = QStringLiteral("停止");
const QString kRetrieve = QStringLiteral("数据导出");
const QString kStopRetrieval = QStringLiteral("停止");
constexpr int kFailuresToStop = 3;
constexpr int kMeasurementMode = 1;

// The table stands where the five captioned columns stood: headings 31 px high at y 61, rows of
// 23 px below them down to y 506, from x 56 to 593, columns as wide as the headings were, except
// that the value column, whose numbers need little, gives 40 px to the plate column so that a
// plate with its type ("京A12345 反光标识") shows whole; the plate column gives up the room of
// the frame and the scroll bar (it elides in the middle). That is the first start; the window
// may grow and the columns be dragged from there.
constexpr int kTableX = 56;
constexpr int kTableY = 61;
constexpr int kTableWidth = 593 - kTableX;
constexpr int kTableHeight = 506 - kTableY;
constexpr int kHeaderHeight = 31;
constexpr int kRowHeight = 23;
constexpr ResultTableColumns::Widths kColumnWidths = {64, 219, 70, 85, 99};

QFont PixelFont(int pixels) {
    return platform::PixelFont("Tahoma", pixels);
}

QPushButton* PanelButton(QWidget* parent, const char* name, const QString& text, int x, int y,
                         int w, int h) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, y, w, h);
    button->setFont(PixelFont(13));
    return button;
}

QTableView* ResultTable(QWidget* parent, QAbstractItemModel* model) {
    auto* table = new QTableView(parent);
    table->setObjectName(QStringLiteral("resultTable"));
    table->setModel(model);
    table->setFont(PixelFont(19));
    table->horizontalHeader()->setFont(PixelFont(19));
    table->horizontalHeader()->setFixedHeight(kHeaderHeight);
    // The operator drags a column wider where a plate text is cut (ResultTableColumns keeps it).
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only once the columns are dragged wider than the table.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table->setWordWrap(false);
    // A long plate text loses its middle, not the sheeting type at its end; the tooltip has it all.
    table->setTextElideMode(Qt::ElideMiddle);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setGeometry(kTableX, kTableY, kTableWidth, kTableHeight);
    return table;
}

// The headings' widths, the plate column giving up the room of the frame and the scroll bar.
ResultTableColumns::Widths DesignWidths(const QTableView* table) {
    int columns = 0;
    for (int width : kColumnWidths) columns += width;
    const int chrome = 2 * table->frameWidth() +
                       table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    ResultTableColumns::Widths widths = kColumnWidths;
    widths[ResultTableModel::kPlate] += kTableWidth - chrome - columns;
    return widths;
}

}  // namespace

DetectionPanel::DetectionPanel(InstrumentSession& session, bool& timerPollOut, QWidget* parent)
    : QGroupBox(parent), session_(session), timerPollOut_(timerPollOut) {
    setObjectName(QStringLiteral("detectionPanel"));
    auto* plateLabel = new QLabel(QStringLiteral("车牌/路名："), this);
    plateLabel->setObjectName(QStringLiteral("plateLabel"));
    plateLabel->setGeometry(56, 22, 102, 23);
    plateLabel->setFont(PixelFont(19));
    plateEdit_ = new QLineEdit(this);
    plateEdit_->setObjectName(QStringLiteral("plateEdit"));
    plateEdit_->setGeometry(153, 23, 121, 24);
    plateEdit_->setFont(PixelFont(13));
    auto* sheetingLabel = new QLabel(QStringLiteral("反光膜类型："), this);
    sheetingLabel->setObjectName(QStringLiteral("sheetingLabel"));
    sheetingLabel->setGeometry(306, 22, 114, 23);
    sheetingLabel->setFont(PixelFont(19));
    sheetingCombo_ = new QComboBox(this);
    sheetingCombo_->setObjectName(QStringLiteral("sheetingCombo"));
    sheetingCombo_->setGeometry(426, 21, 145, 27);
    sheetingCombo_->setFont(PixelFont(16));
    sheetingCombo_->addItems({QStringLiteral("反光标识"), QStringLiteral("尾板")});
    sheetingCombo_->setCurrentIndex(0);

    model_ = new ResultTableModel(this);
    resultTable_ = ResultTable(this, model_);
    columns_ = std::make_unique<ResultTableColumns>(resultTable_, DesignWidths(resultTable_),
                                                    platform::WindowSettingsPath());

    startStopButton_ = PanelButton(this, "startStopButton", kStart, 607, 71, 106, 60);
    clearButton_ =
        PanelButton(this, "clearButton", QStringLiteral("清空显示数据"), 607, 156, 106, 66);
    retrieveButton_ = PanelButton(this, "retrieveButton", kRetrieve, 607, 244, 106, 66);
    saveButton_ = PanelButton(this, "saveButton", QStringLiteral("数据保存"), 607, 430, 106, 66);
    connect(startStopButton_, &QPushButton::clicked, this, &DetectionPanel::toggleDetection);
    connect(clearButton_, &QPushButton::clicked, this, &DetectionPanel::clearAsked);
    connect(retrieveButton_, &QPushButton::clicked, this, &DetectionPanel::retrieveAsked);
    connect(saveButton_, &QPushButton::clicked, this, &DetectionPanel::saveAsked);

    detectionTimer_ = new QTimer(this);
    detectionTimer_->setObjectName(QStringLiteral("detectionTimer"));
    detectionTimer_->setInterval(2000);
    connect(detectionTimer_, &QTimer::timeout, this, &DetectionPanel::pollMeasurement);
    detectionTimer_->start();
    connect(&session_.link(), &Link::recovered, this, &DetectionPanel::linkRecovered);
}

DetectionPanel::~DetectionPanel() = default;

void DetectionPanel::resume(const QString& plate, const QString& sheeting) {
    plateEdit_->setText(plate);
    if (const int type = sheetingCombo_->findText(sheeting); type >= 0)
        sheetingCombo_->setCurrentIndex(type);
}

void DetectionPanel::setRetrieving(bool retrieving) {
    retrieving_ = retrieving;
    retrieveButton_->setText(retrieving ? kStopRetrieval : kRetrieve);
    for (QPushButton* b : {startStopButton_, clearButton_, saveButton_}) b->setEnabled(!retrieving);
    if (!retrieving) retrieveButton_->setEnabled(true);
}

void DetectionPanel::setRetrievalStopping() {
    retrieveButton_->setEnabled(false);
}

void DetectionPanel::setSaving(bool saving) {
    for (QPushButton* b : {clearButton_, retrieveButton_, saveButton_}) b->setEnabled(!saving);
}

void DetectionPanel::planGrowth(WindowGrowth& growth) {
    const WindowGrowth::Share right{1, 0, 0, 0};
    growth.add(this, {0, 0, 1, 1});
    growth.add(resultTable_, {0, 0, 1, 1});
    for (QPushButton* button : {startStopButton_, clearButton_, retrieveButton_})
        growth.add(button, right);
    growth.add(saveButton_, {1, 1, 0, 0});
}

bool DetectionPanel::detecting() const {
    return startStopButton_->text() == kStop;
}

void DetectionPanel::toggleDetection() {
    if (startStopButton_->text() == kStart) {
        // The start read wakes the instrument; whatever it returns is not a new row. Until it is
        // answered the button cannot be pressed again.
        startStopButton_->setEnabled(false);
        session_.run<int>(
            [](InstrumentLink& link) {
                uint8_t scratch[5] = {};
                return link.instrument.ReadValue(scratch, kMeasurementMode);
            },
            this,
            [this](int) {
                startStopButton_->setText(kStop);
                startStopButton_->setEnabled(!retrieving_);
            });
    } else if (startStopButton_->text() == kStop) {
        // A poll still out is listed when it is answered.
        startStopButton_->setText(kStart);
    }
}

// Polls only while the last exchange succeeded, judged when the poll's turn comes on the worker:
// a poll whose gate is shut is skipped and does nothing, as a tick did while the line was red.
void DetectionPanel::pollMeasurement() {
    if (timerPollOut_) return;
    if (!detecting()) return;
    timerPollOut_ = true;
    using Reply = std::array<uint8_t, 5>;
    struct Answer {
        int result;
        Reply data;
    };
    session_.run<Answer>(
        [](InstrumentLink& link) {
            Answer answer{};
            answer.result = link.instrument.ReadValue(answer.data.data(), kMeasurementMode);
            return answer;
        },
        this,
        [this](Answer answer) {
            timerPollOut_ = false;
            measurementPolled(answer.result, answer.data.data());
        },
        Gate::kLastExchangeSucceeded, [this] { timerPollOut_ = false; });
}

// The instrument answers again after a while of silence: detection lists on without waiting for
// the next tick.
void DetectionPanel::linkRecovered() {
    if (detecting()) pollMeasurement();
}

void DetectionPanel::measurementPolled(int result, const uint8_t* data) {
    if (result < 0) {
        // Stopped meanwhile: the operator no longer waits for this poll.
        if (!detecting()) return;
        if (++failedPolls_ >= kFailuresToStop) {
            // Stopped before the box opens: ticks that run under the box find nothing to do.
            startStopButton_->setText(kStart);
            failedPolls_ = 0;
            ShowMessage(QStringLiteral("数据获取失败"));
        }
        return;
    }
    failedPolls_ = 0;
    const QString name = plateEdit_->text(), type = sheetingCombo_->currentText();
    const results::Measurement m = results::DecodeMeasurement(
        data, results::PlateText(name, type), results::DetectionSheeting(name, type));
    if (!m.isNew) return;
    const QUuid id = QUuid::createUuid();
    emit measured(data, model_->addMeasurement(m.row, id), id);
    resultTable_->scrollToBottom();
}
