#pragma once
// keltavo-cli history: the results store read back without an instrument. The window's history
// filters; plain lines, --csv, --json (one object a row, keyed as the store's columns are) and
// --report FILE (the inspection report).

#include "cli/options.h"
#include "cli/run.h"

namespace cli {

// 0 with the rows printed (none when there is no store yet); 1 when the store cannot be read or
// the report not written.
int RunHistory(const Options& options, const Environment& env);

}  // namespace cli
