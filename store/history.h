#pragma once
// Reading the store: the rows a filter selects, page by page in a chosen order, their counts,
// and the rows a run that was cut short left listed. A reader has its own connection and never
// writes; it reads alongside the writer (WAL) without waiting for it.

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "chart/chart_data.h"
#include "store/database.h"
#include "store/stored_row.h"

namespace store {

struct Filter {
    // Local dates, both included; a null date leaves that end open.
    QDate from = {};
    QDate to = {};
    QString text = {};    // part of the plate or road text as listed, "" for any
    QString colour = {};  // a colour code letter, "" for any
    std::optional<int> verdict = {};
    std::optional<QString> sheeting = {};  // "反光标识", "尾板", or "" for rows without one
    std::optional<bool> retrieved = {};    // false: measurements only; true: retrieved only
    std::optional<State> state = {};
};

enum class SortColumn {
    kTakenAt,
    kSequence,
    kPlate,
    kSheeting,
    kColour,
    kValue,
    kVerdict,
    kSource,
    kState
};

struct Order {
    SortColumn column = SortColumn::kTakenAt;
    bool descending = true;
};

// What the filter shows: rows, and of them pass (合格), fail (不合格), borderline (临界状态).
struct Counts {
    qint64 rows = 0, pass = 0, fail = 0, borderline = 0;
    // pass / rows, 0 without rows.
    double PassRate() const { return rows > 0 ? static_cast<double>(pass) / rows : 0.0; }
};

class History {
  public:
    explicit History(const QString& path);
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Whether the file could be read (no file at all reads as an empty store).
    bool Ok() const { return outcome_.ok; }
    const Problem& LastProblem() const { return problem_; }
    const QString& Path() const { return path_; }

    // Up to `limit` rows after `after` (the last row of the previous page, or none) in `order`.
    std::vector<StoredRow> Page(const Filter& filter, const Order& order, int limit,
                                const StoredRow* after = nullptr);
    // Every row the filter selects, in `order`.
    std::vector<StoredRow> All(const Filter& filter, const Order& order = {});
    // The same, handed to `take` `pageRows` at a time, so that no more than a page is held;
    // false when the file could not be read (LastProblem() says why) or `take` said stop.
    bool EachPage(const Filter& filter, const Order& order, int pageRows,
                  const std::function<bool(std::vector<StoredRow>&)>& take);
    Counts Count(const Filter& filter);
    // What the charts need of every row the filter selects, by time, and the rows' ids (a
    // sample's `row` is its place among them): a fraction of the cost of the rows themselves.
    // False when the file could not be read.
    bool ChartSamples(const Filter& filter, std::vector<chart::Sample>* samples,
                      std::vector<QUuid>* ids);
    std::vector<StoredRow> Rows(const std::vector<QUuid>& ids);
    // Changes whenever another connection (the store's writer, keltavo-cli) has committed;
    // -1 while there is nothing to read. A look at SQLite's shared memory, no disk.
    qint64 DataVersion();

    // The rows still listed by the last run of `program` before `currentRun`, when that run did
    // not end (a crash, kill -9, a power cut), in their list order; empty otherwise.
    std::vector<StoredRow> LeftListed(const QString& program, const QUuid& currentRun);

  private:
    bool Ready();
    bool PageInto(const Filter& filter, const Order& order, int limit, const StoredRow* after,
                  std::vector<StoredRow>* rows);

    QString path_;
    std::unique_ptr<Connection> connection_;
    OpenOutcome outcome_;
    Problem problem_;
};

// A LIKE pattern (with ESCAPE '\') that finds `text` anywhere, its % and _ taken literally.
QString LikePattern(const QString& text);

}  // namespace store
