// The results store's figures: the time from a row being listed to its being on disk (committed
// with synchronous=FULL), what listing costs the caller (the UI thread), opening and filtering the
// history at 100 000 rows, every row read for an export, and the file's size per 100 000 rows.
//
//   store_bench [FOLDER]   FOLDER on the disk to measure (a fresh folder under $TMPDIR otherwise)
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/bench_rows.h"
#include "store/history_export.h"
#include "store/history_model.h"
#include "store/result_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double median, p99, max;
};

// Sorts its own copy, so the caller's order is kept. The list must hold at least one value, as
// both the index and v.back() need an element.
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Picks the element at index q times the size, without interpolation: of 1000 times the median
    // is element 500 and p99 element 990; of 5 the median is element 2.
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    };
    return {at(0.5), at(0.99), v.back()};
}

// One row at a time, as replies come: listed, then waited for until durable.
void Durability(const QString& path) {
    store::ResultStore store(path, QStringLiteral("keltavo"));
    store.Start();
    // An empty clear is queued and waited for before timing begins, so the store's start-up is not
    // charged to the first row.
    store.WaitDurable(store.MarkCleared({}), 10000);
    std::vector<double> durable, caller;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        const store::Ticket ticket = store.List(bench::Row(i));
        // Splits the two figures: start to here is what the calling thread pays, while the durable
        // time runs from the same start through the wait.
        const auto queued = Clock::now();
        store.WaitDurable(ticket, 10000);
        durable.push_back(Ms(Clock::now() - start));
        caller.push_back(Ms(queued - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Spread d = SpreadOf(durable), c = SpreadOf(caller);
    std::printf(
        "row listed -> durable (1000 rows, one at a time): median %.2f ms, p99 %.2f ms, max %.2f "
        "ms\n",
        d.median, d.p99, d.max);
    std::printf(
        "the caller's cost of listing a row:               median %.3f ms, p99 %.3f ms, max %.3f "
        "ms\n",
        c.median, c.p99, c.max);
}

// What the process holds in memory now.
long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Times each run separately and takes the median, so one slow run, such as a cold first one,
// doesn't shift the figure. It needs at least one run.
template <typename F>
double MedianMs(int times, F f) {
    std::vector<double> t;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(Ms(Clock::now() - start));
    }
    return SpreadOf(t).median;
}

void History(const QString& path) {
    constexpr int kRows = 100000;
    {
        // The store lives in this inner block, so it is destroyed before the file sizes are read
        // and the model opens the same path.
        store::ResultStore store(path, QStringLiteral("keltavo"));
        store.Start();
        store::Ticket last = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRows; ++i) last = store.List(bench::Row(i));
        store.WaitDurable(last, 600000);
        std::printf("100 000 rows listed as fast as they come: %.0f ms until all durable\n",
                    Ms(Clock::now() - start));
    }
    // A write-ahead log still on disk holds data too, and an absent one counts as 0. A total of 25
    // 000 000 bytes would print as 25.0 MB and 250 bytes a row.
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + "-wal").size();
    std::printf("store size: %.1f MB per 100 000 rows (%.0f bytes a row)\n", bytes / 1e6,
                static_cast<double>(bytes) / kRows);

    std::printf("history at 100 000 rows (median of 5):\n");
    // The model is local to the lambda, so each run opens a fresh one and its destruction is timed
    // as well.
    std::printf("  open (counts + first page)              %7.1f ms\n",
                MedianMs(5, [&] { store::HistoryModel model(path); }));
    store::HistoryModel model(path);
    // The empty filter must stay last: it leaves the model on the whole history for the sort and
    // scroll figures after the loop.
    const struct {
        const char* what;
        store::Filter filter;
    } filters[] = {
        {"a day",
         {.from = QDate::currentDate().addDays(-30), .to = QDate::currentDate().addDays(-30)}},
        {"part of a plate", {.text = QStringLiteral("A12")}},
        {"colour and verdict", {.colour = QStringLiteral("R"), .verdict = 2}},
        {"retrieved markings", {.sheeting = QStringLiteral("反光标识"), .retrieved = true}},
        {"everything again", {}},
    };
    for (const auto& f : filters) {
        const double ms = MedianMs(5, [&] { model.SetFilter(f.filter); });
        std::printf("  filter: %-30s %7.1f ms (%lld rows)\n", f.what, ms,
                    static_cast<long long>(model.CurrentCounts().rows));
    }
    std::printf("  sort by value                           %7.1f ms\n", MedianMs(5, [&] {
                    model.sort(store::HistoryModel::kValueColumn, Qt::DescendingOrder);
                }));
    model.sort(store::HistoryModel::kTakenAtColumn, Qt::DescendingOrder);
    std::printf("  scroll: next page of %d rows            %7.1f ms\n",
                store::HistoryModel::kPageSize, MedianMs(5, [&] { model.fetchMore({}); }));

    // Select-all: every row of the filter as the window's CSV export reads it, a page at a time,
    // against holding them all: the most memory each takes above what the process held before.
    store::History reader(path);
    const store::Order newest{store::SortColumn::kTakenAt, true};
    long base = ResidentKb(), most = 0;
    qint64 rows = 0;
    auto start = Clock::now();
    {
        std::ofstream csv("/dev/null");
        store::WriteHistoryCsvHeader(true, false, csv);
        reader.EachPage({}, newest, 4096, [&](std::vector<store::StoredRow>& page) {
            store::WriteHistoryCsvRecords(page, csv);
            rows += static_cast<qint64>(page.size());
            // Sampled while the page is still held, so its rows are part of the peak.
            most = std::max(most, ResidentKb() - base);
            return true;
        });
    }
    std::printf("every row to CSV, 4096 a page: %lld rows in %.0f ms, at most +%ld kB\n",
                static_cast<long long>(rows), Ms(Clock::now() - start), most);
    // The baseline is read again, because memory the paged pass left with the process would
    // otherwise count here.
    base = ResidentKb();
    start = Clock::now();
    const std::vector<store::StoredRow> all = reader.All({}, newest);
    std::printf("every row held at once:        %zu rows in %.0f ms, +%ld kB\n", all.size(),
                Ms(Clock::now() - start), ResidentKb() - base);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    const QString durability = folder + QStringLiteral("/durability.sqlite");
    const QString history = folder + QStringLiteral("/history.sqlite");
    // Leftovers of an earlier run would add to the row counts and the size. The -wal and -shm
    // companions go too, so that no old log meets a new database.
    for (const QString& p : {durability, history})
        for (const char* s : {"", "-wal", "-shm"}) QFile::remove(p + s);
    std::printf("store in %s\n", qPrintable(folder));
    Durability(durability);
    History(history);
    return 0;
}
