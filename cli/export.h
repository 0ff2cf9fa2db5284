#pragma once
// keltavo-cli export: every stored record, read by the window's own page loop into the window's
// own list, then written as CSV, JSON, the window's text records and PDF report, or row lines.

#include "cli/options.h"
#include "cli/run.h"

class SerialTrace;

namespace cli {

// 0 all pages read and everything written; 1 a page failed (what came before it is still
// written) or a file could not be written; 130 interrupted by a signal (written likewise).
int RunExport(const Options& options, const Environment& env, SerialTrace* trace);

}  // namespace cli
