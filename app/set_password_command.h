#pragma once
// `keltavo --set-admin-password`: sets the administrator password from a shell, without a
// display, before any window exists.

#include <cstdio>

// argv[1] is "--set-admin-password".
bool IsSetAdminPasswordCommand(int argc, char** argv);

// Reads six digits from `inFd` (twice, without echo, when it is a terminal; else its first
// line), writes the setting beside the program and says where. Exit status: 0 written,
// 2 refused (not six digits, the two entries differ, stray arguments), 1 could not write.
int RunSetAdminPassword(int argc, char** argv, int inFd, std::FILE* out, std::FILE* err);

// The one start-up line on `err` when no usable password setting exists; nothing otherwise.
void NoticeAdminPasswordSetting(std::FILE* err);
