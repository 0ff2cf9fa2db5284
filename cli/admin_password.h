#pragma once
// The administrator password before a command the window keeps behind administrator mode. The
// lock keeps operators from changing the device number and the calibration by mistake; it is
// no protection against anyone who can open the serial device, who can send any command.

#include "cli/options.h"
#include "cli/run.h"

namespace cli {

// 0 when the command needs no password or the one given matches the setting; else the exit
// status with one line on err, and nothing is to be sent: 1 for "密码错误" (also when no usable
// setting exists, as the window refuses every attempt then), 2 when no password can be had
// (no terminal and no --password-file, a file that cannot be read).
int CheckAdminPassword(const Options& options, const Environment& env);

}  // namespace cli
