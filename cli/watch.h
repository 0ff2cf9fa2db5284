#pragma once
// keltavo-cli watch: the window's on-site detection without the window. A start read whose data
// is dropped, then a measurement read every 2000 ms; each new measurement is listed (numbered
// from 1) and printed, and with --txt appended as a text record. Unlike the window, which pauses
// while the status line is red, it keeps polling: nothing else here could turn the line green.
// With a site.ini (and a results store) the window's sync worker pushes the rows to the
// station's server as they are stored; --no-site keeps them local.

#include "cli/options.h"
#include "cli/run.h"

class SerialTrace;

namespace cli {

inline constexpr int kPollIntervalMs = 2000;
inline constexpr int kFailedPollsToStop = 3;

// 1 after three failed polls in a row ("数据获取失败"), when the port does not open, or once
// standard output takes no more rows (closed, its reader gone: the caller says so); 0 when
// SIGINT or SIGTERM ended it (the exchange under way is cut short). With --txt every row goes to
// one text-record file, named by the start of the watch.
int RunWatch(const Options& options, const Environment& env, SerialTrace* trace);

}  // namespace cli
