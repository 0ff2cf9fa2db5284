/*
 * Shows modal messages and questions, or hands their text to a sink. Messages and questions each
 * have one sink shared by the whole process, and a sink that is set comes before any box. Without
 * one, a program that has no QApplication gets the text on stderr, and a question then returns a
 * fixed answer; otherwise the box runs until it is closed. MessageRecorder takes over both sinks
 * while it lives, so nested recorders must end in reverse order of their creation.
 */
#include "platform/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace platform {
namespace {

// Built on first use, so a sink can be set even during static initialisation. Callers assign
// through the reference, and no lock guards it.
DetailedMessageSink& CurrentSink() {
    static DetailedMessageSink sink;
    return sink;
}

QuestionSink& CurrentQuestionSink() {
    static QuestionSink sink;
    return sink;
}

// Each line whole, as written, up to a sensible width: a number or a path broken over two lines
// is easily misread.
void KeepLinesWhole(QMessageBox* box, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(line));
    // The 8 pixels are slack over the measured text: a widest line of 300 asks for 308, while one
    // of 900 is held at 760.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }")
                           .arg(std::min(widest + 8, kWidestMessageLine)));
}

bool HaveWidgets() {
    // The cast gives null both for a plain QCoreApplication and when no application object exists
    // yet.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void ShowBox(QMessageBox::Icon icon, const QString& text, const QString& details = QString()) {
    // The sink is tried before the widget check, so it also receives texts in a program without
    // widgets.
    if (DeliverToSink(text, details)) return;
    if (!HaveWidgets()) {
        // No widgets to show a box with (a console program): say it on stderr instead.
        const QString all = details.isEmpty() ? text : text + u'\n' + details;
        std::fprintf(stderr, "%s\n", all.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(icon, MessageTitle(), text, QMessageBox::Ok, QApplication::activeWindow());
    KeepLinesWhole(&box, details.isEmpty() ? text : text + u'\n' + details);
    if (!details.isEmpty()) {
        box.setInformativeText(details);
        // A path is shown as it is and can be copied.
        box.setTextFormat(Qt::PlainText);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    box.exec();
}

}  // namespace

void ShowError(const QString& text) {
    ShowBox(QMessageBox::Critical, text);
}

void ShowMessageWithDetails(const QString& text, const QString& details) {
    ShowBox(QMessageBox::NoIcon, text, details);
}

std::unique_ptr<QMessageBox> MakeQuestionBox(const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, MessageTitle(), text,
                                             QMessageBox::NoButton, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    // Captions of our own: the box reads the same with or without Qt's translations.
    QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Confirm knows the accepting button by this object name, not by its caption; change the name
    // in both places or every answer becomes no.
    ok->setObjectName(QStringLiteral("confirm"));
    KeepLinesWhole(box.get(), text);
    return box;
}

bool Confirm(const QString& text) {
    if (CurrentQuestionSink()) {
        // Called through a copy, so that the sink may replace or clear itself while it runs.
        QuestionSink sink = CurrentQuestionSink();
        return sink(text);
    }
    if (!HaveWidgets()) {
        // Nobody to ask: nothing is sent.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return false;
    }
    const std::unique_ptr<QMessageBox> box = MakeQuestionBox(text);
    box->exec();
    // The clicked button is null when the box ended without one; that counts as no.
    return box->clickedButton() != nullptr &&
           box->clickedButton()->objectName() == QStringLiteral("confirm");
}

std::unique_ptr<QMessageBox> MakeChoiceBox(const QString& text, const QString& yes,
                                           const QString& no) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, MessageTitle(), text,
                                             QMessageBox::NoButton, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    QPushButton* accept = box->addButton(yes, QMessageBox::AcceptRole);
    QPushButton* reject = box->addButton(no, QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setEscapeButton(reject);
    // The same name as in MakeQuestionBox; Choose looks for it after the box closes.
    accept->setObjectName(QStringLiteral("confirm"));
    KeepLinesWhole(box.get(), text);
    return box;
}

bool Choose(const QString& text, const QString& yes, const QString& no) {
    if (CurrentQuestionSink()) {
        QuestionSink sink = CurrentQuestionSink();
        // The sink sees only the question, not the two captions; its true stands for the first
        // answer.
        return sink(text);
    }
    if (!HaveWidgets()) {
        // Nobody to ask: the expected answer.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return true;
    }
    const std::unique_ptr<QMessageBox> box = MakeChoiceBox(text, yes, no);
    box->exec();
    return box->clickedButton() != nullptr &&
           box->clickedButton()->objectName() == QStringLiteral("confirm");
}

void SetQuestionSink(QuestionSink sink) {
    CurrentQuestionSink() = std::move(sink);
}

bool DeliverToSink(const QString& text, const QString& details) {
    if (!CurrentSink()) return false;
    // A copy, so that a sink may replace or clear itself while it runs.
    DetailedMessageSink sink = CurrentSink();
    sink(text, details);
    return true;
}

void SetMessageSink(MessageSink sink) {
    // An empty sink has to be caught here: wrapped in the lambda below it would look like one that
    // is set, and the next message would throw std::bad_function_call.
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

// The current sinks are copied in the initialiser list, before the body replaces them. Both
// lambdas hold this, so the recorder must stay at one address while they are installed; hence the
// deleted copy operations.
MessageRecorder::MessageRecorder()
    : previous_(CurrentSink()), previousQuestions_(CurrentQuestionSink()) {
    SetMessageSink(DetailedMessageSink([this](const QString& text, const QString& details) {
        // Both lists grow together, even for empty details, which keeps their indexes in step.
        texts_.append(text);
        details_.append(details);
    }));
    SetQuestionSink([this](const QString& text) {
        questions_.append(text);
        return answer_;
    });
}

// Puts back what was set at construction, dropping any sink installed since then.
MessageRecorder::~MessageRecorder() {
    SetMessageSink(std::move(previous_));
    SetQuestionSink(std::move(previousQuestions_));
}

}  // namespace platform

// Sits outside the namespace, yet can reach ShowBox because the unnamed namespace is visible
// through platform within this source file.
void ShowMessage(const QString& text) {
    platform::ShowBox(QMessageBox::NoIcon, text);
}
