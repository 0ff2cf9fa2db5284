/*
 * Handles the command-line option that sets the administrator password, and the start-up notice
 * about that setting. RunSetAdminPassword collects the text from a terminal or a pipe, then sends
 * either through one shared check and save, with `status` carrying an early refusal past that
 * step. Messages go to the streams the caller passes in, success to `out` and refusals to `err`.
 * NoticeAdminPasswordSetting looks at the same path that the command writes.
 */
#include "app/set_password_command.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include <QString>

#include "paths/layout.h"
#include "platform/password_hash.h"
#include "platform/settings_file.h"
#include "platform/terminal_input.h"

namespace {

constexpr char kOption[] = "--set-admin-password";

// The prompt goes to the raw descriptor, past stdio's buffer, so text still buffered in `err` is
// flushed first or it would appear after the prompt.
bool ReadWithoutEcho(int fd, const char* prompt, std::FILE* err, std::string* line) {
    std::fflush(err);
    return platform::ReadWithoutEcho(fd, prompt, fileno(err), line);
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
        // A failed first entry short-circuits the test, so the second prompt is not shown.
        if (!ReadWithoutEcho(inFd, "New administrator password (six digits): ", err, &first) ||
            !ReadWithoutEcho(inFd, "Repeat it: ", err, &second)) {
            std::fprintf(err, "keltavo: no password entered; nothing written\n");
            status = 2;
        } else if (first != second) {
            std::fprintf(err, "keltavo: the two entries differ; nothing written\n");
            status = 2;
        }
    } else if (!platform::ReadLine(inFd, &first)) {
        std::fprintf(err, "keltavo: no password on standard input; nothing written\n");
        status = 2;
    }

    // Equal entries are not yet valid ones: 12345 typed twice gets this far with status 0 and is
    // refused below with 2.
    if (status == 0) {
        // The explicit length keeps an embedded NUL byte in the text, so the digit check is given
        // the whole line and not just what precedes it.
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
    QString why;
    // `why` is printed only for a damaged setting; a missing one is reported at each call, with no
    // first-time guard.
    switch (platform::LoadAdminPassword(path, &record, &why)) {
        case platform::PasswordSetting::kPresent:
            return;
        case platform::PasswordSetting::kMissing:
            std::fprintf(err,
                         "keltavo: no administrator password is set (%s); administrator mode "
                         "stays locked until one is set with: %s\n",
                         path.toLocal8Bit().constData(), command);
            return;
        case platform::PasswordSetting::kDamaged:
            // The one line about it: every later attempt of the dialog reads the file again.
            if (!platform::FirstWarningAbout(path)) return;
            std::fprintf(err,
                         "keltavo: refusing the administrator password setting %s: %s; "
                         "administrator mode stays locked until it is set again with: %s\n",
                         path.toLocal8Bit().constData(), why.toLocal8Bit().constData(), command);
            return;
    }
}
