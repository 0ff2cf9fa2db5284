/*
 * Serves canned data: a table of measurements read by index modulo its length, and a records text
 * that is parsed into pages, with verdicts from the given instrument's current limits, before
 * being handed to it.
 */
#include "sim/demo.h"

#include "sim/record_page.h"

namespace sim {

namespace {

constexpr AutoStep kCycle[kAutoCycleLength] = {
    {'W', 886},  {'R', 62},  {'Y', 325}, {'L', 500}, {'G', 100}, {'H', 99},
    {'W', 1523}, {'Y', 499}, {'R', 610}, {'L', 34},  {'G', 250}, {'H', 705},
};

}  // namespace

AutoStep AutoMeasurement(uint64_t index) {
    return kCycle[index % kAutoCycleLength];
}

const char* const kDemoRecords =
    "name 京A12345\n"
    "W 88.6\n"
    "R 45.2\n"
    "Y 60.1\n"
    "W 8.3\n"
    "name 沪B6789挂\n"
    "Y 72.0\n"
    "R 9.5\n"
    "L 51.2\n"
    "G 30.0\n"
    "H 12.4\n"
    "W 66.6\n"
    "name G4京港澳高速K12+300\n"
    "W 120.5\n"
    "Y 95.0\n"
    "W 9.0\n";

bool LoadDemoRecords(Instrument& model) {
    std::vector<std::vector<uint8_t>> pages;
    std::string error;
    const VerdictFor verdict = [&model](uint8_t c, int v) { return model.Verdict(c, v); };
    // When parsing fails, SetPages is not called and the instrument keeps its old pages.
    return ParseRecordsText(kDemoRecords, verdict, &pages, &error) &&
           model.SetPages(std::move(pages));
}

}  // namespace sim
