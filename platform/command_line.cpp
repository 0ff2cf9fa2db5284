/*
 * Settles, before there is a window, whether a run ends with an exit status or goes on.
 * HandleCommandLine goes over argv three times: for a missing trace name, help or version, then
 * through CheckWords for words that nobody knows, and last through HasDisplayFor, which weighs the
 * platforms asked for against DISPLAY and WAYLAND_DISPLAY. The first pass that finds an answer
 * ends it. argv is only read, so TracePath can go over the same words again. LoadQtChinese stands
 * apart and needs the application object to exist.
 */
#include "platform/command_line.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Unset and set but empty both give an empty string, so an empty DISPLAY counts as no display in
// HasDisplayFor.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The platform plugins Qt is asked for, -platform first as Qt reads it.
std::string RequestedPlatforms(int argc, char** argv) {
    // Stops one word short of the end so that argv[i + 1] is a real word; a closing -platform
    // without a name falls through to the environment variable.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    }
    return Env("QT_QPA_PLATFORM");
}

// Qt's own options, which QApplication takes off the command line (one dash or two): those that
// take the next word as their value, and those that stand alone. "-style=fusion" forms too.
constexpr const char* kQtOptionsWithValue[] = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",  "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-display", "-geometry",
    "-style",       "-stylesheet",         "-qmljsdebugger", "-dialogs", "-fontengine",
};
constexpr const char* kQtFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// 0 for a word that is none of Qt's options, else how many words it takes (1 or 2).
int QtOptionWords(const char* word) {
    std::string option = word;
    // Drops one of two dashes so that one table serves both spellings: --style is compared as
    // -style.
    if (option.rfind("--", 0) == 0) option.erase(0, 1);
    const size_t eq = option.find('=');
    for (const char* name : kQtOptionsWithValue) {
        if (option == name) return 2;
        // In -style=fusion the '=' is at 6, and those first 6 characters must equal a whole name
        // from the table. The value sits inside the word, hence 1 and not 2.
        if (eq != std::string::npos && option.compare(0, eq, name) == 0) return 1;
    }
    // Flags match only as whole words: -reverse=1 gives 0, and CheckWords reports it as unknown.
    for (const char* name : kQtFlags)
        if (option == name) return 1;
    return 0;
}

// What is neither ours nor Qt's: one line and 2, as keltavo-cli answers it. --trace's value has
// been checked already.
bool CheckWords(int argc, char** argv, std::FILE* err) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--trace") == 0) {
            // Steps over the file name, so that a name starting with a dash is not reported as an
            // unknown option.
            ++i;
            continue;
        }
        if (std::strncmp(word, "--trace=", 8) == 0) continue;
        if (const int words = QtOptionWords(word); words > 0) {
            // The loop's own ++i passes the option, so only its value is added here: -style fusion
            // takes 2 words and skips 1 more. When the value is absent, i runs past argc and the
            // loop simply ends.
            i += words - 1;
            continue;
        }
        // HandleCommandLine does not act on this option, so one met here is refused like an
        // unknown word, but with a hint on how to give it.
        if (std::strcmp(word, "--set-admin-password") == 0)
            std::fputs("keltavo: --set-admin-password goes alone, first on the line\n", err);
        else
            std::fprintf(err, "keltavo: %s %s (keltavo --help lists the options)\n",
                         word[0] == '-' ? "unknown option" : "unexpected argument", word);
        return false;
    }
    return true;
}

}  // namespace

const char* ProgramUsage() {
    return "Usage: keltavo [--trace FILE] [--set-admin-password | --help | --version]\n"
           "\n"
           "The desktop control program of a hand-held retroreflectometer on a serial port.\n"
           "\n"
           "Options:\n"
           "  --set-admin-password  set the six-digit administrator password (asked twice\n"
           "                        without echo, or one line on standard input)\n"
           "  --trace FILE          append every request and reply to FILE, in hex with a\n"
           "                        monotonic timestamp, one exchange a line, and the port's\n"
           "                        opens, closes and their errors (for support)\n"
           "  --help                show this text\n"
           "  --version             show the version\n"
           "  Qt's own options (-platform NAME, -style NAME, -reverse ...) go to Qt; any other\n"
           "  option or argument is an error (exit status 2).\n"
           "\n"
           "Files:\n"
           "  Portable: when Config.ini, ports/ or a file named 'portable' stands beside the\n"
           "  executable, everything lives in that folder and reports go to the current folder.\n"
           "  Installed (otherwise): $XDG_CONFIG_HOME/keltavo/Config.ini and ports/\n"
           "  (~/.config/keltavo), /etc/keltavo/admin.key (sudo keltavo --set-admin-password),\n"
           "  reports and text records in $XDG_DOCUMENTS_DIR/Keltavo (~/Documents/Keltavo).\n"
           "  $KELTAVO_PORTS_DIR names the ports folder in either layout.\n"
           "\n"
           "Serial ports:\n"
           "  A port name COMn opens the link COMn in the ports folder, else /dev/ttyS<n-1>.\n"
           "  Opening a port needs membership of the dialout group.\n";
}

bool HasDisplayFor(int argc, char** argv) {
    const std::string asked = RequestedPlatforms(argc, argv);
    const bool x11 = !Env("DISPLAY").empty();
    const bool wayland = !Env("WAYLAND_DISPLAY").empty();
    if (asked.empty()) return x11 || wayland;
    // A list such as "wayland;xcb" is tried in order: one usable entry is enough.
    size_t start = 0;
    // "wayland;xcb" has size 11: the first name ends at 7, the next starts at 8 and ends at 11,
    // then start becomes 12 and the loop stops. With <= a closing ';' gives one more, empty name,
    // which matches no branch below.
    while (start <= asked.size()) {
        size_t end = asked.find(';', start);
        if (end == std::string::npos) end = asked.size();
        std::string name = asked.substr(start, end - start);
        name = name.substr(0, name.find(':'));  // "offscreen:fontengine=..." carries options
        if (name == "xcb") {
            if (x11) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            // The prefix test lets in longer names too, such as wayland-egl.
            if (wayland) return true;
        } else if (!name.empty()) {
            // offscreen, minimal, vnc, eglfs, linuxfb ...: no display server to look for.
            return true;
        }
        start = end + 1;
    }
    // Reached when the named entries all need a display server that is not there, or when the list
    // holds nothing but empty names.
    return false;
}

// The result points into argv or at a literal, so the caller frees nothing. The first --trace
// counts. One without a file name gives "" just as no --trace does, so HandleCommandLine has to
// refuse that case beforehand.
const char* TracePath(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) return i + 1 < argc ? argv[i + 1] : "";
        // "--trace=" is 8 characters long, so --trace=a.log yields a.log.
        if (std::strncmp(argv[i], "--trace=", 8) == 0) return argv[i] + 8;
    }
    return "";
}

int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Words are taken from left to right and the first decisive one wins: "--trace= --help" ends
    // with 2, "--help --trace=" prints the text and ends with 0. Unknown words are not looked at
    // yet, so --help is answered even after one.
    for (int i = 1; i < argc; ++i) {
        const bool bareTrace = std::strcmp(argv[i], "--trace") == 0 && i + 1 >= argc;
        if (bareTrace || std::strcmp(argv[i], "--trace=") == 0) {
            std::fputs("keltavo: --trace needs a file name\n", err);
            return 2;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(ProgramUsage(), out);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // The three pieces are joined at compile time, so KELTAVO_VERSION must be a string
            // literal.
            std::fputs("keltavo " KELTAVO_VERSION "\n", out);
            return 0;
        }
    }
    if (!CheckWords(argc, argv, err)) return 2;
    // Comes last so that help, version and complaints about wrong words also work without a
    // display. Status 1 keeps this case apart from the 2 of a wrong command line.
    if (!HasDisplayFor(argc, argv)) {
        std::fputs(
            "keltavo: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
            "unset); start it from a desktop session\n",
            err);
        return 1;
    }
    return -1;
}

bool LoadQtChinese(QCoreApplication* app, std::FILE* err) {
    // Qt's own texts that are not translations (dates, sizes, the file types' names) follow it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Owned by the application: installTranslator takes no ownership, and the translator must live
    // as long as its texts are looked up.
    auto* translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        std::fprintf(err,
                     "keltavo: Qt's Chinese translation qtbase_zh_CN is not in %s (package "
                     "qt6-translations-l10n); standard buttons stay in English\n",
                     folder.toLocal8Bit().constData());
        // Without this the empty translator would stay a child of app until the program ends. The
        // default locale set above remains Chinese even on this path.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace platform
