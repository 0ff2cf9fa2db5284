#pragma once
// The result table's model: the typed rows of a results::ResultList, which owns the numbering,
// in the five columns 序号, 车牌/路名, 颜色, 检测值, 合格判定.

#include <QAbstractTableModel>

#include "report/result_list.h"

class ResultTableModel : public QAbstractTableModel {
  public:
    enum Column { kSequence, kPlate, kColour, kValue, kVerdict, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    const results::ResultList& list() const { return list_; }
    void addMeasurement(const results::ResultRow& row);
    void beginRetrieval();
    void addRecordPage(const results::RecordPage& page);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    results::ResultList list_;
};
