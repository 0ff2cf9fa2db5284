#pragma once
// What the program does before it has a window: --help and --version print and end, and without
// a display it says so in one line instead of Qt's abort. Then Qt's own Chinese for the standard
// buttons and menus.

#include <cstdio>

class QCoreApplication;

namespace platform {

// The text of keltavo --help (also the source of the manual page).
const char* ProgramUsage();

// An exit status when the command line is answered here (--help, --version; 2 with one line on
// err for an option that is neither the program's nor Qt's) or cannot go on without a display;
// -1 when the program should start its window.
int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);

// The FILE of `--trace FILE` (or `--trace=FILE`): every exchange with the instrument written
// there; "" without it.
const char* TracePath(int argc, char** argv);

// Whether Qt will find a display for the platform the environment and argv ask for.
bool HasDisplayFor(int argc, char** argv);

// Chinese (China) as the default locale, and qtbase_zh_CN from Qt's translations folder
// installed on the application; false (and one line on err) when the translation is not there.
bool LoadQtChinese(QCoreApplication* app, std::FILE* err);

}  // namespace platform
