/*
 * Restores the table's column widths from an INI file, follows the operator's drags and writes the
 * result back. widths_ holds the widths at the design size, and extra_, the room gained by a
 * larger window, is kept apart and added to the plate column only when apply() sets the table. The
 * header reports every resize to dragged(), which ignores those made by apply(), records the rest
 * and restarts a timer. The timer or the destructor then calls save().
 */
#include "app/result_table_columns.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QStringList>

#include <algorithm>

#include "platform/settings_file.h"

namespace {

const QString kWidthsKey = QStringLiteral("ResultTable/ColumnWidths");
// The limits hold for widths read from the file and for dragged ones alike: Load() rejects what
// lies outside them, dragged() clamps it.
constexpr int kMinWidth = 16;
constexpr int kMaxWidth = 4000;
constexpr int kSaveDelayMs = 500;

// QSettings would block on a FIFO and read anything: only a plain, small file is read, and only
// such a file (or none) is replaced.
bool Usable(const QString& path) {
    const platform::SettingsFile file = platform::ReadSettingsFile(path);
    if (file.state != platform::SettingsFileState::kRefused) return true;
    platform::WarnOnceAbout(
        path,
        QStringLiteral("ignoring %1 (%2); the column widths are not kept").arg(path, file.reason));
    return false;
}

}  // namespace

ResultTableColumns::ResultTableColumns(QTableView* table, const Widths& design,
                                       const QString& settingsPath)
    : table_(table), path_(settingsPath), widths_(Load(settingsPath).value_or(design)) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &ResultTableColumns::save);
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { dragged(column, width); });
    apply();
}

ResultTableColumns::~ResultTableColumns() {
    save();
}

std::optional<ResultTableColumns::Widths> ResultTableColumns::Load(const QString& settingsPath) {
    if (!QFileInfo::exists(settingsPath) || !Usable(settingsPath)) return std::nullopt;
    const QStringList texts =
        QSettings(settingsPath, QSettings::IniFormat).value(kWidthsKey).toStringList();
    Widths widths{};
    // All or nothing: a missing key gives an empty list, and one bad entry rejects the set, so
    // kept and design widths are never mixed.
    if (texts.size() != static_cast<qsizetype>(widths.size())) return std::nullopt;
    for (size_t c = 0; c < widths.size(); ++c) {
        bool ok = false;
        widths[c] = texts[static_cast<qsizetype>(c)].trimmed().toInt(&ok);
        if (!ok || widths[c] < kMinWidth || widths[c] > kMaxWidth) return std::nullopt;
    }
    return widths;
}

void ResultTableColumns::setExtraWidth(int extra) {
    extra_ = std::max(0, extra);
    apply();
}

void ResultTableColumns::apply() {
    // setColumnWidth() emits sectionResized before it returns; without the flag, dragged() would
    // take these widths for the operator's and save them.
    applying_ = true;
    for (int c = 0; c < ResultTableModel::kColumnCount; ++c) {
        int width = widths_[static_cast<size_t>(c)];
        if (c == ResultTableModel::kPlate) width += extra_;
        table_->setColumnWidth(c, width);
    }
    applying_ = false;
}

void ResultTableColumns::dragged(int column, int width) {
    if (applying_ || column < 0 || column >= ResultTableModel::kColumnCount) return;
    // The extra room is taken off before storing: with extra_ at 80, a drag to 350 stores 270, and
    // apply() gives 350 again. A drag to 90 leaves 10, which is clamped to 16.
    if (column == ResultTableModel::kPlate) width -= extra_;
    widths_[static_cast<size_t>(column)] = std::clamp(width, kMinWidth, kMaxWidth);
    changed_ = true;
    saveTimer_.start();
}

void ResultTableColumns::save() {
    saveTimer_.stop();
    if (!changed_) return;
    // Cleared before the attempt, so a file that cannot be written is not tried again until the
    // next drag.
    changed_ = false;
    if (QFileInfo::exists(path_) && !Usable(path_)) return;
    // The installed layout's folder exists only once something was kept in it.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QStringList texts;
    for (int width : widths_) texts << QString::number(width);
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue(kWidthsKey, texts);
    // Writes now rather than in the destructor, so that status() tells how this write went.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        platform::WarnOnceAbout(path_,
                                QStringLiteral("cannot keep the column widths in %1").arg(path_));
}
