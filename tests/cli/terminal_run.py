#!/usr/bin/env python3
"""terminal_run.py: runs a program on a pseudo-terminal of its own, as a
user at a terminal would, and types a line into it.

usage: terminal_run.py [--prompt TEXT | --every SECONDS] [--interrupt] LINE PROGRAM [ARGS...]

  --prompt TEXT    type LINE once TEXT has appeared in the program's output;
                   the terminal's echo setting at that moment is reported
  --every SECONDS  type LINE every SECONDS until the program ends (for a
                   program whose output is held back until it ends, as
                   under the Wine runner)
  --interrupt      type Ctrl-C instead of LINE

Writes what the terminal showed to standard output and, on standard error,
one line "echo at prompt: on|off|-; echo after: on|off". Exits with the
program's status, or 124 when it ran for more than two minutes.
"""
import os
import pty
import select
import sys
import termios
import time


def echo_on(fd):
    return "on" if termios.tcgetattr(fd)[3] & termios.ECHO else "off"


def main(argv):
    prompt, every, interrupt = None, None, False
    while argv and argv[0].startswith("--"):
        option = argv.pop(0)
        if option == "--prompt":
            prompt = argv.pop(0).encode()
        elif option == "--every":
            every = float(argv.pop(0))
        elif option == "--interrupt":
            interrupt = True
        else:
            sys.exit("unknown option " + option)
    line, program = argv[0], argv[1:]
    keys = b"\x03" if interrupt else line.encode() + b"\r"
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(program[0], program)
    shown, typed_at, echo_at_prompt, last_typed = b"", False, "-", 0.0
    start = time.time()
    status = None
    while status is None:
        if time.time() - start > 120:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.stdout.buffer.write(shown)
            return 124
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            shown += chunk
        if prompt is not None and not typed_at and prompt in shown:
            echo_at_prompt = echo_on(fd)
            os.write(fd, keys)
            typed_at = True
        if every is not None and time.time() - last_typed >= every:
            os.write(fd, keys)
            last_typed = time.time()
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
    while True:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    after = echo_on(fd)
    sys.stdout.buffer.write(shown)
    sys.stderr.write("echo at prompt: %s; echo after: %s\n" % (echo_at_prompt, after))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
