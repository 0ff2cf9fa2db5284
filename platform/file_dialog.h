#pragma once
// The box that asks where a file goes. It is Qt's own, not the desktop's: that one follows the
// session's language, and the program is Chinese in any session. Its file list gives dates and
// sizes in the program's locale, which Qt leaves to the session's.

#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

namespace platform {

// The chosen path, "" when the operator cancelled. `path` is the folder and the name offered.
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filter);
// ChooseSaveFile's box itself, not yet shown (for pictures of it).
std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& caption,
                                                const QString& path, const QString& filter);

}  // namespace platform
