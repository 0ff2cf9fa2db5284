#pragma once
// Modal message boxes. Each runs a nested event loop, so timers keep ticking while it is open.
// Tests install a sink that receives the texts instead, so nothing blocks.

#include <QString>
#include <QStringList>
#include <functional>

// One OK button, no icon; titled with the application's name.
void ShowMessage(const QString& text);

namespace platform {

using MessageSink = std::function<void(const QString& text)>;
// The text and the lines a box shows under it ("" for a plain message).
using DetailedMessageSink = std::function<void(const QString& text, const QString& details)>;

// The platform's error box (error icon, one OK button), e.g. for a text that is not a number.
void ShowError(const QString& text);

// While a sink is set, ShowMessage and ShowError hand their text to it and return at once.
void SetMessageSink(MessageSink sink);
void SetMessageSink(DetailedMessageSink sink);
void ClearMessageSink();

// What a box would do with a text while a sink is set: hands it over and returns true.
bool DeliverToSink(const QString& text, const QString& details);

// Title of both boxes: the application's display name, or "Keltavo" without one.
QString MessageTitle();

// Records every message while it lives; restores the previous sink afterwards.
class MessageRecorder {
  public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QStringList& Texts() const { return texts_; }
    // The lines under each text, index for index with Texts(); "" for a plain message.
    const QStringList& Details() const { return details_; }
    void Clear() {
        texts_.clear();
        details_.clear();
    }

  private:
    QStringList texts_;
    QStringList details_;
    DetailedMessageSink previous_;
};

}  // namespace platform
