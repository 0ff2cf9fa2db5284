#pragma once
// The result table's column widths. At first start they are the design's. The operator may drag
// them; what they were dragged to is kept in window.ini (never in Config.ini) for the next
// start. The room an enlarged window gives the table goes to the plate column, whose text is
// the one that gets cut.

#include <QObject>
#include <QString>
#include <QTableView>
#include <QTimer>

#include <array>
#include <optional>

#include "app/result_table_model.h"

class ResultTableColumns : public QObject {
  public:
    using Widths = std::array<int, ResultTableModel::kColumnCount>;

    // Gives `table` the widths kept in `settingsPath`, or `design` where none are kept or they
    // are unusable.
    ResultTableColumns(QTableView* table, const Widths& design, const QString& settingsPath);
    // Keeps what the operator changed and was not saved yet.
    ~ResultTableColumns() override;

    // The table is `extra` pixels wider than the design's (0 at the design size).
    void setExtraWidth(int extra);
    // The widths at the design size: what is kept.
    const Widths& widths() const { return widths_; }
    // Writes the widths now if the operator changed them.
    void save();

    // What window.ini holds, if it holds five usable widths.
    static std::optional<Widths> Load(const QString& settingsPath);

  private:
    void apply();
    void dragged(int column, int width);

    QTableView* table_;
    QString path_;
    Widths widths_;
    int extra_ = 0;
    bool applying_ = false;
    bool changed_ = false;
    QTimer saveTimer_;  // a drag resizes many times; one write once it has settled
};
