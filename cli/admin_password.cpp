#include "cli/admin_password.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#include "paths/layout.h"
#include "platform/password_hash.h"
#include "platform/terminal_input.h"

namespace cli {

namespace {

constexpr char kWrongPassword[] = "密码错误";

// Wiped once compared: a password has no business staying in memory.
class Secret {
  public:
    ~Secret() {
        if (!text.empty()) explicit_bzero(text.data(), text.size());
    }
    std::string text;
};

std::string SetCommand() {
    return paths::CurrentLayout() == paths::Layout::kInstalled ? "sudo keltavo --set-admin-password"
                                                               : "keltavo --set-admin-password";
}

// The password from --password-file or the terminal; false with the exit status and one line
// on err when there is none to be had.
bool ReadPassword(const Options& o, const Environment& env, Secret* secret, int* status) {
    const char* command = CommandName(o.command);
    if (!o.passwordFile.empty()) {
        const bool standardInput = o.passwordFile == "-";
        const std::string from = standardInput ? "standard input" : o.passwordFile;
        // Blocking: a pipe (`--password-file <(pass show …)`) is read as it comes.
        const int fd =
            standardInput ? STDIN_FILENO : ::open(o.passwordFile.c_str(), O_RDONLY | O_CLOEXEC);
        std::string reason;
        if (fd < 0) {
            reason = std::strerror(errno);
        } else {
            errno = 0;
            if (!platform::ReadLine(fd, &secret->text))
                reason = errno != 0 ? std::strerror(errno) : "it is empty";
            if (!standardInput) ::close(fd);
        }
        if (reason.empty()) return true;
        env.err << "keltavo-cli: cannot read the administrator password from " << from << ": "
                << reason << "; nothing was sent\n";
        *status = 2;
        return false;
    }
    // The terminal itself, as ssh and sudo ask: standard input and output may be redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        env.err << "keltavo-cli: " << command
                << " needs the administrator password, and there is no terminal to ask it on; "
                   "give it with --password-file FILE (- for standard input); nothing was sent\n";
        *status = 2;
        return false;
    }
    env.err.flush();
    const bool typed =
        platform::ReadWithoutEcho(tty, "Administrator password: ", tty, &secret->text);
    ::close(tty);
    if (!typed) {
        env.err << "keltavo-cli: no administrator password entered; nothing was sent\n";
        *status = 2;
        return false;
    }
    return true;
}

}  // namespace

int CheckAdminPassword(const Options& o, const Environment& env) {
    if (!NeedsAdminPassword(o.command)) return 0;
    const QString path = platform::AdminPasswordPath();
    const std::string shown = path.toStdString();
    platform::PasswordRecord record;
    QString why;
    // Asked for nothing when nothing could match, as the window then refuses every attempt.
    switch (platform::LoadAdminPassword(path, &record, &why)) {
        case platform::PasswordSetting::kMissing:
            env.err << "keltavo-cli: " << kWrongPassword << ": no administrator password is set ("
                    << shown << "; set one with: " << SetCommand() << "); nothing was sent\n";
            return 1;
        case platform::PasswordSetting::kDamaged:
            env.err << "keltavo-cli: " << kWrongPassword
                    << ": refusing the administrator password setting " << shown << ": "
                    << why.toStdString() << " (set it again with: " << SetCommand()
                    << "); nothing was sent\n";
            return 1;
        case platform::PasswordSetting::kPresent:
            break;
    }
    Secret typed;
    typed.text.reserve(platform::kMaxInputLine + 1);  // never moved, so wiped where it was read
    int status = 0;
    if (!ReadPassword(o, env, &typed, &status)) return status;
    // Whole-text equality, blanks included, as the window's dialog compares.
    const QByteArray view =
        QByteArray::fromRawData(typed.text.data(), static_cast<qsizetype>(typed.text.size()));
    if (!platform::PasswordMatches(record, view)) {
        env.err << "keltavo-cli: " << kWrongPassword << "; nothing was sent\n";
        return 1;
    }
    return 0;
}

}  // namespace cli
