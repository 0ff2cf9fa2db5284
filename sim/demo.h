#pragma once
// Built-in content for demonstrations and operator training.

#include <cstdint>
#include <string>

#include "sim/instrument.h"

namespace sim {

struct AutoStep {
    uint8_t colour;
    int16_t tenths;
};

// The automatic measurement number `index` of an endless, repeating cycle of colours and
// values that, with the default limits, passes, fails and lands on both limits exactly.
AutoStep AutoMeasurement(uint64_t index);
constexpr int kAutoCycleLength = 12;

// Three plates and a road, in the records text format of record_page.h.
extern const char* const kDemoRecords;

// Loads kDemoRecords into the instrument (verdicts from its limits).
bool LoadDemoRecords(Instrument& model);

}  // namespace sim
