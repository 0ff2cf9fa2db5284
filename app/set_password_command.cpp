#include "app/set_password_command.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <QString>

#include "paths/layout.h"
#include "platform/password_hash.h"

namespace {

constexpr char kOption[] = "--set-admin-password";
// Far more than six digits, so an overlong entry is seen as such and refused.
constexpr size_t kMaxLine = 256;

// Echo must come back even when the operator gives up with Ctrl-C at the prompt.
int g_echoFd = -1;
termios g_savedTerminal{};

void RestoreEchoAndDie(int signal) {
    if (g_echoFd >= 0) tcsetattr(g_echoFd, TCSAFLUSH, &g_savedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// One line without its line end; false at end of input before any byte or on a read error.
bool ReadLine(int fd, std::string* line) {
    line->clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        any = true;
        if (c == '\n') break;
        if (line->size() <= kMaxLine) line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

bool ReadWithoutEcho(int fd, const char* prompt, std::FILE* err, std::string* line) {
    termios quiet{};
    const bool terminal = tcgetattr(fd, &g_savedTerminal) == 0;
    struct sigaction restore = {};
    struct sigaction previousInt = {};
    struct sigaction previousTerm = {};
    if (terminal) {
        quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        g_echoFd = fd;
        restore.sa_handler = RestoreEchoAndDie;
        sigemptyset(&restore.sa_mask);
        sigaction(SIGINT, &restore, &previousInt);
        sigaction(SIGTERM, &restore, &previousTerm);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Only now: keys typed in answer to the prompt must find the echo already off.
    std::fputs(prompt, err);
    std::fflush(err);
    const bool ok = ReadLine(fd, line);
    if (terminal) {
        tcsetattr(fd, TCSAFLUSH, &g_savedTerminal);
        g_echoFd = -1;
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
    }
    return ok;
}

}  // namespace

bool IsSetAdminPasswordCommand(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kOption) == 0;
}

int RunSetAdminPassword(int argc, char** argv, int inFd, std::FILE* out, std::FILE* err) {
    if (argc > 2) {
        std::fprintf(err, "keltavo: %s takes no arguments (got \"%s\"); it reads the password\n",
                     kOption, argv[2]);
        return 2;
    }
    std::string first, second;
    int status = 0;
    if (isatty(inFd)) {
        if (!ReadWithoutEcho(inFd, "New administrator password (six digits): ", err, &first) ||
            !ReadWithoutEcho(inFd, "Repeat it: ", err, &second)) {
            std::fprintf(err, "keltavo: no password entered; nothing written\n");
            status = 2;
        } else if (first != second) {
            std::fprintf(err, "keltavo: the two entries differ; nothing written\n");
            status = 2;
        }
    } else if (!ReadLine(inFd, &first)) {
        std::fprintf(err, "keltavo: no password on standard input; nothing written\n");
        status = 2;
    }

    if (status == 0) {
        const QString password =
            QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
        const QString path = platform::AdminPasswordPath();
        QString error;
        if (!platform::IsAdminPasswordText(password)) {
            std::fprintf(err,
                         "keltavo: the administrator password must be exactly six digits (0-9); "
                         "nothing written\n");
            status = 2;
        } else if (!platform::SaveAdminPassword(path, password, &error)) {
            std::fprintf(err, "keltavo: %s\n", error.toLocal8Bit().constData());
            status = 1;
        } else {
            std::fprintf(out, "keltavo: administrator password set in %s\n",
                         path.toLocal8Bit().constData());
        }
    }
    return status;
}

void NoticeAdminPasswordSetting(std::FILE* err) {
    const QString path = platform::AdminPasswordPath();
    // Installed, the setting is a system file that only root writes.
    const char* command = paths::CurrentLayout() == paths::Layout::kInstalled
                              ? "sudo keltavo --set-admin-password"
                              : "keltavo --set-admin-password";
    platform::PasswordRecord record;
    switch (platform::LoadAdminPassword(path, &record)) {
        case platform::PasswordSetting::kPresent:
            return;
        case platform::PasswordSetting::kMissing:
            std::fprintf(err,
                         "keltavo: no administrator password is set (%s); administrator mode "
                         "stays locked until one is set with: %s\n",
                         path.toLocal8Bit().constData(), command);
            return;
        case platform::PasswordSetting::kDamaged:
            std::fprintf(err,
                         "keltavo: the administrator password setting %s is unreadable or "
                         "damaged; administrator mode stays locked until it is set again with: "
                         "%s\n",
                         path.toLocal8Bit().constData(), command);
            return;
    }
}
