#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace platform {
namespace {

DetailedMessageSink& CurrentSink() {
    static DetailedMessageSink sink;
    return sink;
}

void ShowBox(QMessageBox::Icon icon, const QString& text) {
    if (DeliverToSink(text, QString())) return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No widgets to show a box with (a console program): say it on stderr instead.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(icon, MessageTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

}  // namespace

void ShowError(const QString& text) {
    ShowBox(QMessageBox::Critical, text);
}

bool DeliverToSink(const QString& text, const QString& details) {
    if (!CurrentSink()) return false;
    // A copy, so that a sink may replace or clear itself while it runs.
    DetailedMessageSink sink = CurrentSink();
    sink(text, details);
    return true;
}

void SetMessageSink(MessageSink sink) {
    if (!sink) {
        CurrentSink() = nullptr;
        return;
    }
    CurrentSink() = [plain = std::move(sink)](const QString& text, const QString&) { plain(text); };
}

void SetMessageSink(DetailedMessageSink sink) {
    CurrentSink() = std::move(sink);
}

void ClearMessageSink() {
    CurrentSink() = nullptr;
}

QString MessageTitle() {
    QString name;
    if (QCoreApplication::instance()) name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Keltavo") : name;
}

MessageRecorder::MessageRecorder() : previous_(CurrentSink()) {
    SetMessageSink(DetailedMessageSink([this](const QString& text, const QString& details) {
        texts_.append(text);
        details_.append(details);
    }));
}

MessageRecorder::~MessageRecorder() {
    SetMessageSink(std::move(previous_));
}

}  // namespace platform

void ShowMessage(const QString& text) {
    platform::ShowBox(QMessageBox::NoIcon, text);
}
