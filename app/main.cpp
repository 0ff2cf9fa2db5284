// The program's entry point: create the windows, run the message loop, show what escapes it.

#include <QApplication>
#include <QMessageBox>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "app/main_window.h"
#include "app/program.h"
#include "app/set_password_command.h"
#include "app/stop_signals.h"
#include "platform/command_line.h"

namespace {

void ShowException(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Keltavo"), text);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any window: it must work without a display.
    if (IsSetAdminPasswordCommand(argc, argv))
        return RunSetAdminPassword(argc, argv, STDIN_FILENO, stdout, stderr);
    if (const int status = platform::HandleCommandLine(argc, argv, stdout, stderr); status >= 0)
        return status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keltavo"));
    platform::LoadQtChinese(&app, stderr);
    NoticeAdminPasswordSetting(stderr);
    const QString tracePath = QString::fromLocal8Bit(platform::TracePath(argc, argv));
    std::unique_ptr<Program> program;
    try {
        program = std::make_unique<Program>(tracePath);
        if (!tracePath.isEmpty() && !program->tracing()) {
            std::fprintf(stderr, "keltavo: cannot write the trace %s: %s\n",
                         tracePath.toLocal8Bit().constData(),
                         std::strerror(program->session().traceError()));
            return 1;
        }
        // A stop from outside closes the window as its close box does.
        StopSignals stopSignals;
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &program->window(),
                         [&program] { program->window().close(); });
        program->window().show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    // The run's end, in the order app/program.h gives.
    program.reset();
    return 0;
}
