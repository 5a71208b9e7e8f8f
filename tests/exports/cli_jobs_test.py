#!/usr/bin/env python3
"""usage: cli_jobs_test.py HALVORN CORPUS [EMULATOR]

halvorn exif --jobs N prints, tells and counts byte for byte what --jobs 1
does, for every N: text, JSON and CSV, folders walked with -r, files named
one by one, standard input, lists from a file and from a pipe, standard
output and error in one stream, and a standard output that fails. A list
from a pipe still streams: a file's record comes out before the list ends.
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

halvorn, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
emulator = sys.argv[3].split() if len(sys.argv) > 3 else []
windows = halvorn.endswith(".exe")
failures = []
JOBS = [2, 3, 16, None]  # None: the default, as many as the processors


def expect(what, condition):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(args, jobs, stdin=b"", merged=False, stdout=subprocess.PIPE):
    command = emulator + [halvorn, "exif"] + ([] if jobs is None else ["--jobs", str(jobs)]) + args
    done = subprocess.run(command, input=stdin, stdout=stdout,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE, timeout=300)
    return done.returncode, done.stdout, done.stderr


def make_tree(root):
    """Camera files in two folders, and beside them what a batch meets: an
    empty folder, files named .jpg that are no JPEG or empty, a link to
    nothing, and on POSIX a FIFO, a name that is not UTF-8 and a file deeper
    than the longest path a system call takes."""
    photos = sorted(name for name in os.listdir(corpus) if name.endswith(".jpg"))
    os.makedirs(os.path.join(root, "a", "sub"))
    for i, name in enumerate(photos):
        shutil.copy(os.path.join(corpus, name), os.path.join(root, "a", name))
        if i % 3 == 0:
            shutil.copy(os.path.join(corpus, name), os.path.join(root, "a", "sub", "copy_" + name))
    os.makedirs(os.path.join(root, "b", "empty"))
    os.makedirs(os.path.join(root, "c"))
    with open(os.path.join(root, "c", "text.jpg"), "w") as text:
        text.write("not a picture\n")
    open(os.path.join(root, "c", "empty.jpg"), "w").close()
    if windows:
        return photos
    os.symlink("nowhere.jpg", os.path.join(root, "c", "broken.jpg"))
    os.mkfifo(os.path.join(root, "c", "fifo.jpg"))
    shutil.copy(os.path.join(corpus, photos[0]), os.path.join(root.encode(), b"c", b"name\xff.jpg"))
    deep = os.path.join(root, "c", "deep")
    os.makedirs(deep)
    descriptor = os.open(deep, os.O_RDONLY)
    for _ in range(20):  # 20 folders of 250 bytes: past any PATH_MAX
        os.mkdir("d" * 250, dir_fd=descriptor)
        inner = os.open("d" * 250, os.O_RDONLY, dir_fd=descriptor)
        os.close(descriptor)
        descriptor = inner
    with open(os.path.join(corpus, photos[1]), "rb") as source:
        written = os.open("deep.jpg", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=descriptor)
        os.write(written, source.read())
        os.close(written)
    os.close(descriptor)
    return photos


def same_for_every_n(name, args, stdin=b"", merged=False):
    expected = run(args, 1, stdin, merged)
    for jobs in JOBS:
        expect(f"{name}: --jobs {jobs} prints, tells and exits as --jobs 1", run(args, jobs, stdin, merged) == expected)
    return expected


def streams_from_a_pipe(photo):
    """The first record is out while the list is still open."""
    command = emulator + [halvorn, "exif", "--jobs", "4", "--json", "--files-from", "-"]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    process.stdin.write((photo + "\n").encode())
    process.stdin.flush()
    ready, _, _ = select.select([process.stdout], [], [], 60)
    line = process.stdout.readline() if ready else b""
    process.stdin.close()
    process.wait(timeout=60)
    expect("a list from a pipe streams with --jobs 4", line.startswith(b'{"SourceFile":'))


def main():
    with tempfile.TemporaryDirectory() as root:
        photos = make_tree(root)
        os.chdir(root)
        for form in ([], ["--json"], ["--csv"], ["--csv", "--fields", "Camera Make,Error,Width"]):
            status, output, _ = same_for_every_n(f"-r {form}", ["-r", *form, "a", "b", "c"])
            expect(f"-r {form}: the walk reads files", status == 1 and len(output) > 1000)
        same_for_every_n("folders, one level", ["--json", "a", "b", "c"])
        named = [os.path.join("a", photo) for photo in photos] + ["c/text.jpg", "missing.jpg", "-", "a/sub"]
        with open(os.path.join(corpus, photos[2]), "rb") as photo:
            same_for_every_n("files and standard input", ["--csv", *named], stdin=photo.read())
        listed = "\n".join(named[:-2] + ["a", "c", "-"]).encode() + b"\n"
        with open("list.txt", "wb") as list_file:
            list_file.write(listed)
        same_for_every_n("a list in a file", ["-r", "--json", "--files-from", "list.txt"])
        same_for_every_n("a list from a pipe", ["--files-from", "-"], stdin=listed)
        same_for_every_n("a list of NUL-separated paths", ["--json", "--files-from", "-", "-0"],
                         stdin=listed.replace(b"\n", b"\0"))
        same_for_every_n("standard output and error in one stream", ["-r", "a", "b", "c"], merged=True)
        if not windows:
            with open("/dev/full", "wb") as full:
                expected = run(["-r", "--json", "a", "c"], 1, stdout=full)
                for jobs in JOBS:
                    expect(f"a failing standard output with --jobs {jobs}",
                           run(["-r", "--json", "a", "c"], jobs, stdout=full) == expected)
        streams_from_a_pipe(os.path.join(root, "a", photos[0]))
        for bad in ("0", "1025", "x", "2x", "-1", ""):
            status, _, error = run(["--jobs", bad, "a"], None)
            expect(f"--jobs {bad!r} is a usage error", status == 2 and b"--jobs" in error)
        status, output, _ = run(["-j", "a"], None)
        expect("-j is still --json", status == 0 and output.startswith(b'{"SourceFile":'))
    return 1 if failures else 0


sys.exit(main())
