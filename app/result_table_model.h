#pragma once
// The result table's model: the typed rows of a results::ResultList, which owns the numbering,
// in the five columns 序号, 车牌/路名, 颜色, 检测值, 合格判定. Beside each row, its id in the
// results store and whether a save has written it, so that the store hears what became of it.

#include <QAbstractTableModel>
#include <QUuid>
#include <vector>

#include "report/result_list.h"

class ResultTableModel : public QAbstractTableModel {
  public:
    enum Column { kSequence, kPlate, kColour, kValue, kVerdict, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    const results::ResultList& list() const { return list_; }
    // Returns the row as numbered.
    const results::ResultRow& addMeasurement(const results::ResultRow& row, const QUuid& id = {});
    void beginRetrieval();
    // `ids`, one for each row of the page (or none).
    void addRecordPage(const results::RecordPage& page, const std::vector<QUuid>& ids = {});
    // Rows with the numbers they had; `saved` for each row (or none: all unsaved).
    void addNumbered(const std::vector<results::ResultRow>& rows, const std::vector<QUuid>& ids,
                     const std::vector<bool>& saved = {});
    void clear();

    const std::vector<QUuid>& ids() const { return ids_; }
    // The rows no save has written yet.
    int unsavedRows() const;
    std::vector<QUuid> unsavedIds() const;
    // The first `rows` rows, which a save has just written.
    void markSaved(int rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    void keepIds(size_t rows, const std::vector<QUuid>& ids, const std::vector<bool>& saved);

    results::ResultList list_;
    std::vector<QUuid> ids_;  // index for index with the list's rows
    std::vector<bool> saved_;
};
