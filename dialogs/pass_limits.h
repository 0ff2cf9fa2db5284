#pragma once
// Upper and lower pass limits of one colour, sent to the instrument with one command.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm4 : public QDialog {
  public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    void FormShow(QObject* Sender);
    void Button1Click(QObject* Sender);

    QLabel* Label1;
    QLineEdit* Edit1;  // upper limit
    QLabel* Label2;
    QLineEdit* Edit2;  // lower limit
    QPushButton* Button1;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm4* Form4;

namespace pass_limits {

// What "设定" does in both pass-limit dialogs: checks and converts the two fields, sends them
// for Form1->ColorCode and tells the operator. true once the limits were set.
bool SendFromFields(const QLineEdit* upper, const QLineEdit* lower);

// The two fields and their captions, at the places both dialogs have them.
void BuildFields(QWidget* dialog, QLabel** label1, QLineEdit** edit1, QLabel** label2,
                 QLineEdit** edit2);

}  // namespace pass_limits
