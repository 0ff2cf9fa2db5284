#pragma once
// The box after a save: the message as it always was ("保存完成", "报告保存失败", ...), then where
// the files went. On success it names the folder and each file and offers to open the folder; on
// failure it names the folder and the reason. "确定" is the default button, so Return closes it.
// While a message sink is set (tests), the sink gets the message and the lines under it instead.

#include <QString>
#include <QStringList>
#include <memory>

class QMessageBox;

namespace platform {

// The lines under the message: "位置：<absolute folder>", then the files or "原因：<reason>".
QString SaveOutcomeDetails(const QString& folder, const QStringList& files, bool failed,
                           const QString& reason);

// The box itself, not yet shown (for pictures of it).
std::unique_ptr<QMessageBox> MakeSaveOutcomeBox(const QString& message, const QString& folder,
                                                const QStringList& files, bool failed,
                                                const QString& reason);

void ShowSaveOutcome(const QString& message, const QString& folder, const QStringList& files,
                     bool failed, const QString& reason);

}  // namespace platform
