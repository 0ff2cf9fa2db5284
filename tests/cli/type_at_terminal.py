#!/usr/bin/env python3
"""type_at_terminal.py PROMPT TEXT -- COMMAND [ARG...]

Runs COMMAND on a pseudo-terminal of its own (its controlling terminal), types TEXT and Enter
once PROMPT has shown, passes on what the terminal showed, and exits with COMMAND's status; 3
when the prompt never came or the typed text was echoed.
"""
import os
import pty
import select
import sys
import time


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    prompt, text, command = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[4:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    screen, typed = b"", False
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # EIO: the program has gone
                break
            if not chunk:
                break
            screen += chunk
        if not typed and prompt in screen:
            os.write(fd, text + b"\n")
            typed = True
    _, status = os.waitpid(pid, 0)
    sys.stdout.write(screen.decode("utf-8", "replace"))
    if not typed:
        print(f"type_at_terminal: '{prompt.decode()}' never showed", file=sys.stderr)
        sys.exit(3)
    if text in screen:
        print("type_at_terminal: what was typed was echoed", file=sys.stderr)
        sys.exit(3)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


main()
