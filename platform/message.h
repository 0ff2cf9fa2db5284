#pragma once
// Modal message boxes. Each runs a nested event loop, so timers keep ticking while it is open.
// Tests install a sink that receives the texts instead, so nothing blocks.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;

// One OK button, no icon; titled with the application's name.
void ShowMessage(const QString& text);

namespace platform {

using MessageSink = std::function<void(const QString& text)>;
// The text and the lines a box shows under it ("" for a plain message).
using DetailedMessageSink = std::function<void(const QString& text, const QString& details)>;

// The platform's error box (error icon, one OK button), e.g. for a text that is not a number.
void ShowError(const QString& text);

// A question before something is sent that the operator may not mean: "确定" and "取消" (the
// default, and what Esc and the close box mean). true for "确定".
bool Confirm(const QString& text);
// Confirm's box itself, not yet shown (for pictures of it).
std::unique_ptr<QMessageBox> MakeQuestionBox(const QString& text);

// A question whose first answer is the one expected (the default; Esc and the close box mean
// the other): e.g. 恢复 / 不恢复. true for `yes`. The question sink answers it as it does Confirm.
bool Choose(const QString& text, const QString& yes, const QString& no);
std::unique_ptr<QMessageBox> MakeChoiceBox(const QString& text, const QString& yes,
                                           const QString& no);

// A box whose lines under the text (a path) can be selected and copied.
void ShowMessageWithDetails(const QString& text, const QString& details);

// While set, Confirm hands its text to it and returns its answer at once.
using QuestionSink = std::function<bool(const QString& text)>;
void SetQuestionSink(QuestionSink sink);

// While a sink is set, ShowMessage and ShowError hand their text to it and return at once.
void SetMessageSink(MessageSink sink);
void SetMessageSink(DetailedMessageSink sink);
void ClearMessageSink();

// What a box would do with a text while a sink is set: hands it over and returns true.
bool DeliverToSink(const QString& text, const QString& details);

// How wide a box lets a line of its text grow before it wraps it.
inline constexpr int kWidestMessageLine = 760;

// Title of both boxes: the application's display name, or "Keltavo" without one.
QString MessageTitle();

// Records every message and every question while it lives, and answers the questions (取消 until
// told otherwise); restores the previous sinks afterwards.
class MessageRecorder {
  public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QStringList& Texts() const { return texts_; }
    // The lines under each text, index for index with Texts(); "" for a plain message.
    const QStringList& Details() const { return details_; }
    const QStringList& Questions() const { return questions_; }
    void AnswerQuestions(bool confirm) { answer_ = confirm; }
    void Clear() {
        texts_.clear();
        details_.clear();
        questions_.clear();
    }

  private:
    QStringList texts_;
    QStringList details_;
    QStringList questions_;
    bool answer_ = false;
    DetailedMessageSink previous_;
    QuestionSink previousQuestions_;
};

}  // namespace platform
