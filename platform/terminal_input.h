#pragma once
// A line typed at a terminal without echo (a password), or read from a pipe or a file.

#include <string>

namespace platform {

// Far more than a six-digit password, so an overlong entry is seen as such and refused.
inline constexpr size_t kMaxInputLine = 256;

// One line without its line end (a CR before the LF is dropped too), at most kMaxInputLine
// bytes kept; false at end of input before any byte or on a read error.
bool ReadLine(int fd, std::string* line);

// Writes `prompt` to `promptFd` and reads one line from `fd`, with the echo off while it is
// typed when `fd` is a terminal; Ctrl-C at the prompt gives the echo back before the program
// ends.
bool ReadWithoutEcho(int fd, const char* prompt, int promptFd, std::string* line);

}  // namespace platform
