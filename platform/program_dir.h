#pragma once
// The program's own paths as Qt text; paths/layout.h decides them. Qt Core only, so console
// programs and worker threads can use it without widgets.

#include <QString>

namespace platform {

// The directory of the running executable with its trailing '/', whatever the working directory.
QString ProgramDir();

// Tests run many copies of one executable at once; each gives the program a folder of its own,
// laid out as a portable one. An empty text goes back to the executable's directory.
void SetProgramDirForTesting(const QString& dir);

// Config.ini: beside a portable executable, ~/.config/keltavo/ when installed.
QString ConfigIniPath();

// The window's own settings (column widths), in Config.ini's folder.
QString WindowSettingsPath();

// Where the PDF report and the text records go: "." when portable, ~/Documents/Keltavo when
// installed (made by the saver on first save).
QString ReportDirectory();

}  // namespace platform
