#pragma once
// keltavo-cli history: the results store read back without an instrument. The window's history
// filters; plain lines, --csv, --json (one object a row, keyed as the store's columns are),
// --report FILE (the inspection report) and --chart FILE (the charts, PNG or SVG).

#include "cli/options.h"
#include "cli/run.h"

namespace cli {

// 0 with the rows printed (none when there is no store yet); 1 when the store cannot be read or
// the report or the chart not written, or a chart asked for without rows.
int RunHistory(const Options& options, const Environment& env);

}  // namespace cli
