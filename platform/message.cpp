#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace platform {
namespace {

MessageSink& CurrentSink() {
    static MessageSink sink;
    return sink;
}

void ShowBox(QMessageBox::Icon icon, const QString& text) {
    if (CurrentSink()) {
        // A copy, so that a sink may replace or clear itself while it runs.
        MessageSink sink = CurrentSink();
        sink(text);
        return;
    }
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

void SetMessageSink(MessageSink sink) {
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
    SetMessageSink([this](const QString& text) { texts_.append(text); });
}

MessageRecorder::~MessageRecorder() {
    SetMessageSink(std::move(previous_));
}

}  // namespace platform

void ShowMessage(const QString& text) {
    platform::ShowBox(QMessageBox::NoIcon, text);
}
