// On-site detection: the detection panel, start and stop, the poll of each Timer2 tick, and the
// five list boxes that make up the result list.

#include <QEvent>

#include "app/list_box.h"
#include "app/main_window.h"
#include "report/result_row.h"
#include "platform/fonts.h"
#include "platform/message.h"

namespace {

// These captions double as the detection state: Button16Click and Timer2Timer compare the button's
// text with them, so a caption set anywhere else would leave detection neither started nor
// stopped.
const QString kStart = QStringLiteral("开始检测");
const QString kStop = QStringLiteral("停止");
// Counts failures in a row; one successful read starts the count again.
constexpr int kFailuresToStop = 3;

QFont PixelFont(int pixels) {
    return platform::PixelFont("Tahoma", pixels);
}

// The cursor goes to position 0 so that a text wider than its box shows its beginning.
QLineEdit* Heading(QWidget* parent, const QString& text, int x, int width) {
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    edit->setFont(PixelFont(19));
    edit->setGeometry(x, 61, width, 31);
    edit->setCursorPosition(0);
    return edit;
}

// The list starts at y 92, directly under the headings, which stand at 61 and are 31 high.
QListWidget* Column(QWidget* parent, int x, int width) {
    auto* list = new QListWidget(parent);
    list->setGeometry(x, 92, width, 414);
    list->setFont(PixelFont(19));
    listbox::Prepare(list);
    return list;
}

QPushButton* PanelButton(QWidget* parent, const QString& text, int x, int y, int w, int h) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(x, y, w, h);
    button->setFont(PixelFont(13));
    return button;
}

}  // namespace

// Builds the panel's controls inside GroupBox3. The lists must exist before the event filter is
// installed on them.
void TForm1::BuildDetectionPanel() {
    QWidget* p = GroupBox3;
    Label2 = new QLabel(QStringLiteral("车牌/路名："), p);
    Label2->setGeometry(56, 22, 102, 23);
    Label2->setFont(PixelFont(19));
    Edit1 = new QLineEdit(p);
    Edit1->setGeometry(153, 23, 121, 24);
    Edit1->setFont(PixelFont(13));
    Label3 = new QLabel(QStringLiteral("反光膜类型："), p);
    Label3->setGeometry(306, 22, 114, 23);
    Label3->setFont(PixelFont(19));
    ComboBox2 = new QComboBox(p);
    ComboBox2->setGeometry(426, 21, 145, 27);
    ComboBox2->setFont(PixelFont(16));
    ComboBox2->addItems({QStringLiteral("反光标识"), QStringLiteral("尾板")});
    ComboBox2->setCurrentIndex(0);

    Edit4 = Heading(p, QStringLiteral("序号"), 56, 65);
    Edit5 = Heading(p, QStringLiteral("车牌/路名"), 120, 181);
    Edit6 = Heading(p, QStringLiteral("颜色"), 299, 72);
    Edit7 = Heading(p, QStringLiteral("检测值"), 369, 126);
    Edit8 = Heading(p, QStringLiteral("合格判定"), 494, 99);

    ListBox1 = Column(p, 56, 65);
    ListBox2 = Column(p, 120, 185);
    ListBox3 = Column(p, 299, 75);
    ListBox4 = Column(p, 370, 128);
    ListBox5 = Column(p, 494, 99);
    // Mouse events of an item view arrive at its viewport, not at the list itself, so the filter
    // has to sit there.
    for (QListWidget* list : {ListBox1, ListBox2, ListBox3, ListBox4, ListBox5})
        list->viewport()->installEventFilter(this);

    // Starting with the kStart caption means the panel comes up with detection off.
    Button16 = PanelButton(p, kStart, 607, 71, 106, 60);
    Button18 = PanelButton(p, QStringLiteral("清空显示数据"), 607, 156, 106, 66);
    Button19 = PanelButton(p, QStringLiteral("数据导出"), 607, 244, 106, 66);
    Button17 = PanelButton(p, QStringLiteral("数据保存"), 607, 430, 106, 66);
    connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(Button16); });
    connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(Button18); });
    connect(Button19, &QPushButton::clicked, this, [this] { Button19Click(Button19); });
    connect(Button17, &QPushButton::clicked, this, [this] { Button17Click(Button17); });

    // Design-time controls that nothing uses; kept hidden.
    Label4 = new QLabel(QStringLiteral("检测地址："), p);
    Edit2 = new QLineEdit(p);
    Edit3 = new QLineEdit(p);
    Label5 = new QLabel(QStringLiteral("检测的颜色："), p);
    ComboBox1 = new QComboBox(p);
    ComboBox1->addItems({QStringLiteral("白色"), QStringLiteral("红色"), QStringLiteral("蓝色"),
                         QStringLiteral("黄色"), QStringLiteral("绿色"), QStringLiteral("褐色")});
    // The element type is spelled out because the controls are of different classes and a plain
    // braced list could not deduce one.
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Edit2, Edit3, Label5, ComboBox1})
        w->hide();
}

// Switches detection by changing the caption, which Timer2Timer checks on its next tick. RowCount
// is left alone, so numbering carries on after a stop and restart.
void TForm1::Button16Click(QObject*) {
    if (Button16->text() == kStart) {
        // The start read wakes the instrument; whatever it returns is not a new row.
        uint8_t scratch[5] = {};
        Meter.ReadValue(scratch, 1);
        Button16->setText(kStop);
    } else if (Button16->text() == kStop) {
        Button16->setText(kStart);
    }
}

// Polls once per tick while detection is on and the status colour is green; a skipped tick leaves
// FailCount as it was. In the reply, byte 0 tells whether there is a new row, byte 1 gives the
// colour, bytes 2 and 3 the value and byte 4 the verdict.
void TForm1::Timer2Timer(QObject*) {
    if (Button16->text() != kStop || StatusColor() != clGreen) return;
    uint8_t data[5] = {};
    if (Meter.ReadValue(data, 1) < 0) {
        if (++FailCount >= kFailuresToStop) {
            // Stopped before the box opens: ticks that run under the box find nothing to do.
            Button16->setText(kStart);
            // Cleared here so that the next start again allows two failures before the third stops
            // it.
            FailCount = 0;
            ShowMessage(QStringLiteral("数据获取失败"));
        }
        return;
    }
    FailCount = 0;
    // No new measurement: nothing is listed, but the read still counted as a success and ended any
    // run of failures.
    if (data[0] == 0) return;
    // Incremented before use, so the first row after a clear is number 1.
    ++RowCount;
    AppendRow(QString::asprintf("%i", RowCount),
              results::PlateText(Edit1->text(), ComboBox2->currentText()),
              results::ColourName(data[1]), results::MeasurementValueText(data[2], data[3]),
              results::VerdictText(data[4]));
    // The count is one past the last index, asking each list to scroll to its end so the new row
    // comes into view.
    for (QListWidget* list : {ListBox1, ListBox2, ListBox3, ListBox4, ListBox5})
        listbox::SetTopIndex(list, list->count());
}

// Adds one item to each list. Equal indexes across the five lists make up one result, so they must
// always grow together; FollowListBox relies on this.
void TForm1::AppendRow(const QString& number, const QString& plate, const QString& colour,
                       const QString& value, const QString& verdict) {
    ListBox1->addItem(number);
    ListBox2->addItem(plate);
    ListBox3->addItem(colour);
    ListBox4->addItem(value);
    ListBox5->addItem(verdict);
}

// Number and lists are reset together, so the next result is row 1 at index 0.
void TForm1::Button18Click(QObject*) {
    RowCount = 0;
    for (QListWidget* list : {ListBox1, ListBox2, ListBox3, ListBox4, ListBox5}) list->clear();
}

// Sends a mouse release on a list's viewport to that list's handler, whichever mouse button it
// was. The event is then passed on to the base class, so the list still handles it normally.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ListBox1->viewport())
            ListBox1MouseUp(ListBox1);
        else if (watched == ListBox2->viewport())
            ListBox2MouseUp(ListBox2);
        else if (watched == ListBox3->viewport())
            ListBox3MouseUp(ListBox3);
        else if (watched == ListBox4->viewport())
            ListBox4MouseUp(ListBox4);
        else if (watched == ListBox5->viewport())
            ListBox5MouseUp(ListBox5);
    }
    return QMainWindow::eventFilter(watched, event);
}

// Gives the other four lists the clicked one's scroll position and selection, so the five look
// like one table. With row 12 selected and row 5 at the top, the others get top 5 and selection
// 12. Without a selection, as in an empty list, nothing moves. Callers must name all four lists: a
// shorter braced list would compile and be filled up with null pointers.
void TForm1::FollowListBox(QListWidget* clicked, QListWidget* const (&others)[4]) {
    const int selected = listbox::ItemIndex(clicked);
    if (selected < 0) return;
    const int top = listbox::TopIndex(clicked);
    for (QListWidget* other : others) {
        listbox::SetTopIndex(other, top);
        listbox::SetItemIndex(other, selected);
    }
}

// Each of these handlers passes its own list first and the remaining four after it.
void TForm1::ListBox1MouseUp(QObject*) {
    FollowListBox(ListBox1, {ListBox5, ListBox4, ListBox3, ListBox2});
}
void TForm1::ListBox2MouseUp(QObject*) {
    FollowListBox(ListBox2, {ListBox5, ListBox4, ListBox3, ListBox1});
}
void TForm1::ListBox3MouseUp(QObject*) {
    FollowListBox(ListBox3, {ListBox5, ListBox4, ListBox2, ListBox1});
}
void TForm1::ListBox4MouseUp(QObject*) {
    FollowListBox(ListBox4, {ListBox5, ListBox2, ListBox3, ListBox1});
}
// The order of the four does not matter, as each receives the same two indexes read from the
// clicked list.
void TForm1::ListBox5MouseUp(QObject*) {
    FollowListBox(ListBox5, {ListBox2, ListBox4, ListBox3, ListBox1});
}
