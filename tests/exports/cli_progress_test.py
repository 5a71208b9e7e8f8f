#!/usr/bin/env python3
"""usage: cli_progress_test.py HALVORN JPEG [EMULATOR]

halvorn exif's progress line, with standard error on a pseudo-terminal: it
shows once a batch has run for half a second, is redrawn in place, counts
files done (of how many, when known) and files a second, and is erased at
the end; a short batch, and -q, show none.
"""
import os
import pty
import re
import subprocess
import sys
import threading
import time

halvorn, jpeg = sys.argv[1], sys.argv[2]
emulator = sys.argv[3].split() if len(sys.argv) > 3 else []
failures = []
ERASE = b"\r\x1b[K"


def expect(what, condition, seen):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
        print("  stderr:", repr(seen))


def on_terminal(args, feed):
    """What the run writes to standard error, a pseudo-terminal, while
    `feed` writes its standard input in steps."""
    master, slave = pty.openpty()
    process = subprocess.Popen(emulator + [halvorn, "exif", *args], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    writer = threading.Thread(target=feed, args=(process.stdin,))
    writer.start()
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        seen += chunk
    writer.join()
    process.wait(timeout=120)
    os.close(master)
    return seen


def slow_list(stream):
    """Three paths, a pause past the half second, then six more."""
    for count in (3, 3, 3):
        stream.write((jpeg + "\n").encode() * count)
        stream.flush()
        time.sleep(0.7)
    stream.close()


def slow_file(stream):
    """A JPEG file that takes longer than half a second to arrive."""
    with open(jpeg, "rb") as photo:
        data = photo.read()
    stream.write(data[:100])
    stream.flush()
    time.sleep(1.2)
    stream.write(data[100:])
    stream.close()


def no_input(stream):
    stream.close()


closing = b"halvorn: 9 files read, 0 not JPEG, 0 unreadable\r\n"
seen = on_terminal(["--json", "--files-from", "-"], slow_list)
lines = re.findall(rb"\r\x1b\[Khalvorn: (\d+) files, (\d+) files/s", seen)
expect("a long batch shows its progress: files done and files a second", len(lines) >= 1, seen)
expect("each progress line is drawn over the last", seen.count(ERASE) == len(lines) + 1, seen)
expect("the progress line is erased before the closing count", seen.endswith(ERASE + closing), seen)

seen = on_terminal(["--json", jpeg, "-", jpeg, jpeg], slow_file)
expect("a batch of known size counts files of how many", re.search(rb"halvorn: [1-4] of 4 files, \d+ files/s", seen), seen)

seen = on_terminal(["-q", "--json", "--files-from", "-"], slow_list)
expect("-q shows no progress and no closing count", seen == b"", seen)

seen = on_terminal(["--json", jpeg, jpeg], no_input)
expect("a short batch shows no progress line", seen == b"halvorn: 2 files read, 0 not JPEG, 0 unreadable\r\n", seen)

print("cli-progress: all cases passed" if not failures else f"cli-progress: {len(failures)} failed")
sys.exit(1 if failures else 0)
