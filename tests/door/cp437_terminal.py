#!/usr/bin/env python3
# A code page 437 terminal for a program on this UTF-8 terminal: the program
# (the caller's telnet client) runs on a pty of its own; what it prints is
# taken as code page 437 bytes and shown as UTF-8, as a BBS caller's
# terminal shows it. Keys pass through unchanged.
#
#   cp437_terminal.py PROGRAM [ARGS...]
import os
import pty
import sys


def shown_as_utf8(fd):
    """Read the program's output and give it back as UTF-8."""
    return os.read(fd, 4096).decode("cp437").encode("utf-8")


sys.exit(os.waitstatus_to_exitcode(pty.spawn(sys.argv[1:], master_read=shown_as_utf8)))
