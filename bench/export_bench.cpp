// keltavo-cli export of 100 full pages (five records each, a 25-character name) from the
// simulator paced at 9600 baud, against the page loop's bound: every page read at its first
// attempt, each attempt at most the 50 ms pause and both stages of the reply at their limits.
// Usage: export_bench [runs, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "device/commands.h"
#include "session/record_retrieval.h"
#include "sim/instrument.h"
#include "sim/pty_link.h"
#include "sim/record_page.h"

// Builds a set of full record pages, serves them through one simulator link that stays up for all
// runs, and times the command-line export in-process against it. Each run must succeed and yield
// the full row count before the next starts, so a failed run prints no timings. The sorted times
// are then printed beside a bound computed from the read command's own limits.
int main(int argc, char* argv[]) {
    // Text that is not a number parses as 0 and is raised to 1, so the median always has a sample
    // to index.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    sim::Instrument model;
    std::vector<sim::Bytes> pages;
    for (int p = 0; p < records::kMaxPages; ++p) {
        std::vector<sim::StoredRecord> records;
        // Values differ across pages: page 2 holds 20 to 24, page 99 holds 990 to 994.
        for (int r = 0; r < 5; ++r)
            records.push_back(
                {static_cast<uint8_t>("WRYLG"[r]), static_cast<uint16_t>(p * 10 + r), 1});
        sim::Bytes page;
        sim::BuildPage(std::u16string(25, u'路'), records, &page);
        pages.push_back(page);
    }
    model.SetPages(pages);
    sim::PtyLink link(model);
    sim::PtyLink::Options options;
    options.pace = true;
    if (!link.Start(options)) {
        std::fprintf(stderr, "simulator: %s\n", link.Error().c_str());
        return 1;
    }
    // The argument array keeps a pointer into this string, so it must outlive every run.
    const std::string device = link.SlavePath();
    const char* words[] = {"keltavo-cli", "--device", device.c_str(), "export", "--csv", "-"};

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        const int exit = cli::Main(6, words, cli::Environment{out, err, false, nullptr});
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const std::string csv = out.str();
        // 100 pages of five records make 500 rows, plus one further line, hence 501 newlines.
        if (exit != 0 || std::count(csv.begin(), csv.end(), '\n') != 501) {
            std::fprintf(stderr, "export failed (%d): %s\n", exit, err.str().c_str());
            return 1;
        }
    }
    // Sorting puts the minimum first and the maximum last; with four runs, index 2 gives the upper
    // middle value as median.
    std::sort(seconds.begin(), seconds.end());
    const auto& definition = command::kReadRecordsDefinition;
    // The sum is in milliseconds; dividing by 1000.0 keeps the fraction of a second.
    const double attemptBound =
        (50 + 2 * (definition.firstLimit + definition.secondLimit)) / 1000.0;
    std::printf(
        "export of %d full pages, 500 rows: median %.2f s over %d runs (min %.2f, max %.2f)\n",
        records::kMaxPages, seconds[seconds.size() / 2], runs, seconds.front(), seconds.back());
    std::printf("page loop bound: %d pages x %.2f s = %.0f s at one attempt a page, %.0f s at %d\n",
                records::kMaxPages, attemptBound, records::kMaxPages * attemptBound,
                records::kMaxPages * attemptBound * records::kAttemptsPerPage,
                records::kAttemptsPerPage);
    return 0;
}
