/*
 * Reads a line from a descriptor, with the terminal's echo switched off for passwords.
 * ReadWithoutEcho saves the terminal state in globals, because the signal handler that restores it
 * can receive no arguments, then prompts, reads and puts both echo and handlers back. When the
 * descriptor is no terminal, such as a pipe, it only prompts and reads.
 */
#include "platform/terminal_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Echo must come back even when the operator gives up with Ctrl-C at the prompt.
int g_echoFd = -1;
termios g_savedTerminal{};

void RestoreEchoAndDie(int signal) {
    if (g_echoFd >= 0) tcsetattr(g_echoFd, TCSAFLUSH, &g_savedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void WriteAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

bool ReadLine(int fd, std::string* line) {
    line->clear();
    bool any = false;
    for (;;) {
        char c = 0;
        // One byte at a time, so that nothing after the newline is taken from a later read.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input after "abc" still gives that line; with nothing read it gives false.
        if (n <= 0) return any;
        any = true;
        if (c == '\n') break;
        // Keeps up to one character beyond kMaxInputLine, so an overlong line shows by its length,
        // while the rest is read and dropped.
        if (line->size() <= kMaxInputLine) line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

bool ReadWithoutEcho(int fd, const char* prompt, int promptFd, std::string* line) {
    termios quiet{};
    const bool terminal = tcgetattr(fd, &g_savedTerminal) == 0;
    struct sigaction restore = {};
    struct sigaction previousInt = {};
    struct sigaction previousTerm = {};
    if (terminal) {
        quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Return key, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        g_echoFd = fd;
        restore.sa_handler = RestoreEchoAndDie;
        sigemptyset(&restore.sa_mask);
        sigaction(SIGINT, &restore, &previousInt);
        sigaction(SIGTERM, &restore, &previousTerm);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Only now: keys typed in answer to the prompt must find the echo already off.
    WriteAll(promptFd, prompt);
    const bool ok = ReadLine(fd, line);
    if (terminal) {
        tcsetattr(fd, TCSAFLUSH, &g_savedTerminal);
        g_echoFd = -1;
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
    }
    return ok;
}

}  // namespace platform
