#pragma once
// The parts the calibration and pass-limit dialogs are made of: controls placed at fixed
// positions in a fixed client area, labels that size themselves to their captions, and the
// texts of values read from the instrument.

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/fonts.h"
#include "platform/object_name.h"

namespace dialog_controls {

using platform::Named;
using platform::PixelFont;

// Title bar with the close box only, and an ordinary one (minimise, maximise, close).
Qt::WindowFlags CloseBoxOnly();
Qt::WindowFlags OrdinaryTitleBar();

// Caption, fixed client size, title-bar kind and the dialogs' Tahoma 11 px font.
void Prepare(QDialog* dialog, const QString& caption, int width, int height, Qt::WindowFlags flags);

// A label that keeps its size fitted to its caption, as the design's labels do.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int pixels = 19);
void SetCaption(QLabel* label, const QString& text);
// Where the installed font draws a caption wider than the design's, the label moves left so
// that it ends before the control it names instead of running under it.
void KeepClearOf(QLabel* label, const QWidget* next);
// The client width that still shows `widest` whole in a label at `x` (never below `width`).
int WidthToFit(const QLabel* label, int x, const QString& widest, int width);

QLineEdit* MakeEdit(QWidget* parent, int x, int y, bool readOnly = false);
QPushButton* MakeButton(QWidget* parent, const QString& text, int x, int y);

// Keeps a dialog's exchange buttons disabled while any exchange it started is out, so that a
// second press cannot queue a second request behind the first.
class BusyButtons {
  public:
    void guard(std::initializer_list<QPushButton*> buttons) { buttons_ = buttons; }
    void begin();
    void end();

  private:
    std::vector<QPushButton*> buttons_;
    int pending_ = 0;
};

// Up to `attempts` tries of a read until one answers; the last result (> 0: answered). Runs on
// the session's worker.
template <class Read>
int ReadWithRetries(int attempts, Read read) {
    int result = -1;
    for (int attempt = 0; attempt < attempts && result <= 0; ++attempt) result = read();
    return result;
}

// Two bytes, high byte first.
inline uint16_t Word(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// value x 0.1 with "%.1f"; the live AD value is signed, stored values are not.
QString TenthsText(int value);
// A plain count shown the same way: 1234 -> "1234.0".
QString CountText(int value);

}  // namespace dialog_controls
