#!/usr/bin/env python3
"""usage: cli_audit_test.py HALVORN SAMPLES [EMULATOR]

What an audit of many files relies on in halvorn exif, as a table of runs:
names in messages and headers show their control characters escaped, while
JSON and CSV keep them exact; every file named has its JSON or CSV record,
with an Error where it has no report; --fields chooses a record's keys; a
list read without -0 refuses a NUL byte, and an empty list is nothing to do,
from a file as from standard input.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
from collections import namedtuple

halvorn, samples = sys.argv[1], sys.argv[2]
emulator = sys.argv[3].split() if len(sys.argv) > 3 else []
failures = []

REPORT_KEYS = ["Version", "Camera Make", "CameraModel", "DateTime", "Comments", "Height", "Width",
               "Orientation", "IsColor", "Process", "FlashUsed", "FocalLength", "ExposureTime",
               "ApertureFNumber", "Distance", "CCDWidth", "ExposureBias", "Whitebalance", "MeteringMode",
               "ExposureProgram", "ISOequivalent", "CompressionLevel", "FocalplaneXRes", "FocalplaneYRes",
               "FocalplaneUnits", "Xresolution", "Yresolution", "ResolutionUnit", "Brightness"]

# A run of `halvorn exif ARGS` with STDIN, the status it exits with, and what
# it prints: STDOUT is the bytes expected or a check of them, STDERR all of
# standard error, as text.
Row = namedtuple("Row", "what args stdin status stdout stderr")


def json_records(*expected):
    """A check that the output is one JSON object a line, each with exactly
    the members of its `expected` list of (key, value) pairs, in order; a
    value of None stands for any."""
    def check(out):
        records = [json.loads(line, object_pairs_hook=list) for line in out.decode().split("\n") if line]
        return len(records) == len(expected) and all(
            [key for key, _ in got] == [key for key, _ in want]
            and all(w is None or g == w for (_, g), (_, w) in zip(got, want))
            for got, want in zip(records, expected))
    return check


def csv_records(header, *rows):
    """A check that the output is CSV with `header` and `rows`; a cell of
    None stands for any value."""
    def check(out):
        got = list(csv.reader(io.StringIO(out.decode(errors="surrogateescape"), newline=""), strict=True))
        return len(got) == len(rows) + 1 and got[0] == header and all(
            len(g) == len(w) and all(c is None or a == c for a, c in zip(g, w)) for g, w in zip(got[1:], rows))
    return check


def empty_report(out):
    """Whether the text is that of a file not read: the export's empty report."""
    return out.startswith(b"Version: \n")


def good(source):
    """The JSON record of a JPEG file, every key of the report and no Error."""
    return [("SourceFile", source)] + [(key, None) for key in REPORT_KEYS]


def failed(source, error):
    return [("SourceFile", source), ("Error", error)]


def csv_failed(source, error):
    return [source] + [""] * len(REPORT_KEYS) + [error]


def run(row):
    done = subprocess.run(emulator + [halvorn, "exif", *row.args], input=row.stdin or b"",
                          capture_output=True, timeout=120)
    out_ok = row.stdout(done.stdout) if callable(row.stdout) else done.stdout == row.stdout
    err = done.stderr.decode(errors="surrogateescape")
    if done.returncode != row.status or not out_ok or err != row.stderr:
        failures.append(row.what)
        print("FAIL:", row.what)
        print("  halvorn exif", row.args)
        print(f"  status {done.returncode} (want {row.status})")
        print("  stdout:", done.stdout[:600])
        print("  stderr:", repr(err))
        print("  want:  ", repr(row.stderr))


with tempfile.TemporaryDirectory() as work:
    def made(name, source=None):
        """A file in the scratch folder, a copy of `source` (empty when None);
        its path as str, for a name of bytes that are not UTF-8 with the
        bytes escaped as os.fsdecode escapes them."""
        path = os.path.join(os.fsencode(work), name if isinstance(name, bytes) else name.encode())
        if source is None:
            open(path, "wb").close()
        else:
            shutil.copyfile(source, path)
        return os.fsdecode(path)

    jpeg = made("photo.jpg", os.path.join(samples, "exif", "Canon_40D.jpg"))
    bitmap = made("picture.jpg", os.path.join(samples, "bmp", "base.bmp"))
    missing = os.path.join(work, "missing.jpg")
    fifo = os.path.join(work, "fifo.jpg")
    os.mkfifo(fifo)
    latin1 = made(b"caf\xe9.jpg", jpeg)  # a name that is not UTF-8
    # An ESC sequence that clears the screen, then a line break and a forged
    # header: on a terminal, the name would wipe what came before and show
    # a report under another name.
    forging = made("x\x1b[2J\n==> forged <==\n.jpg", jpeg)
    empty_list = made("empty-list")
    nul_list = os.path.join(work, "nul-list")
    with open(nul_list, "wb") as out:
        out.write(f"{jpeg}\n{jpeg}\0{jpeg}\n".encode())
    header = ["SourceFile"] + REPORT_KEYS + ["Error"]
    keys = ", ".join(REPORT_KEYS + ["Error"])
    nul_refused = "it holds a NUL byte; a list of NUL-separated paths needs -0 (--null)"
    usage = ("usage: halvorn exif [OPTION]... FILE|FOLDER|-...\n"
             "       halvorn compose BASE OVERLAY X Y OUT [--and]\n"
             "       halvorn text TEXTFILE OUT --size WIDTHxHEIGHT --line-height N\n"
             "       halvorn -h|--help | -V|--version | COMMAND --help\n")
    unreadable = (f"halvorn: '{bitmap}' is not a JPEG file\n"
                  f"halvorn: cannot read '{missing}': No such file or directory\n"
                  f"halvorn: cannot read '{fifo}': not a regular file\n"
                  f"halvorn: cannot read '{work}/caf'$'\\351''.jpg': the file name is not valid UTF-8\n")

    rows = [
        # Names in messages and headers show their control characters
        # escaped; JSON keeps them exact.
        Row("a CR that a Windows list leaves on a name is shown escaped",
            ["-q", "--files-from", "-"], f"{jpeg}\r\n".encode(), 1,
            lambda out: out.startswith(f"==> '{jpeg}'$'\\r' <==\nVersion: \n".encode()),
            f"halvorn: cannot read '{jpeg}'$'\\r': No such file or directory\n"),
        Row("an ESC sequence and a line break in a name cannot act on the terminal or forge a header",
            ["-q", forging, jpeg], None, 0,
            lambda out: b"\x1b" not in out and out.startswith(
                f"==> '{work}/x'$'\\033''[2J'$'\\n''==> forged <=='$'\\n''.jpg' <==\nVersion: 0221\n".encode())
            and f"\n\n==> {jpeg} <==\n".encode() in out, ""),
        Row("a quote, DEL and a C1 control in a message; other characters stand as they are",
            ["-q", f"{work}/it's é\x7f\x9b.jpg"], None, 1, empty_report,
            f"halvorn: cannot read '{work}/it'\\''s é'$'\\177\\302\\233''.jpg': No such file or directory\n"),
        Row("a name with control characters is kept exact in JSON", ["--json", forging], None, 0,
            json_records(good(forging)), ""),
        # Every file has its record.
        Row("JSON gives each file a record, with an Error where it has no report",
            ["-q", "--json", jpeg, bitmap, missing, fifo, latin1], None, 1,
            json_records(good(jpeg), failed(bitmap, "Not a JPEG file"), failed(missing, "File not found"),
                         failed(fifo, "Not a regular file"),
                         failed(f"{work}/caf\ufffd.jpg", "File name is not valid UTF-8")),
            unreadable),
        Row("CSV gives each file a row, its Error empty where it has a report",
            ["-q", "--csv", jpeg, bitmap, missing, fifo, latin1], None, 1,
            csv_records(header, [jpeg] + [None] * len(REPORT_KEYS) + [""], csv_failed(bitmap, "Not a JPEG file"),
                        csv_failed(missing, "File not found"), csv_failed(fifo, "Not a regular file"),
                        csv_failed(latin1, "File name is not valid UTF-8")),
            unreadable),
        Row("a name with control characters is kept exact in CSV", ["--csv", forging], None, 0,
            csv_records(header, [forging] + [None] * len(REPORT_KEYS) + [""]), ""),
        # Chosen fields.
        Row("--fields chooses the keys and their order, without regard to case",
            ["--json", "--fields", "height,Camera Make,SourceFile", jpeg, missing], None, 1,
            json_records([("SourceFile", jpeg), ("Height", 68), ("Camera Make", "Canon")],
                         failed(missing, "File not found")),
            f"halvorn: cannot read '{missing}': No such file or directory\n"
            "halvorn: 1 file read, 0 not JPEG, 1 unreadable\n"),
        Row("CSV ends each row with Error unless --fields places it", ["--csv", "--fields", "Width", jpeg], None, 0,
            csv_records(["SourceFile", "Width", "Error"], [jpeg, "100", ""]), ""),
        Row("--fields may place Error", ["--csv", "--fields", "Error,Width", missing], None, 1,
            csv_records(["SourceFile", "Error", "Width"], [missing, "File not found", ""]),
            f"halvorn: cannot read '{missing}': No such file or directory\n"),
        Row("--fields with an unknown key", ["--json", "--fields", "Height,Heigth", jpeg], None, 2, b"",
            f"halvorn: --fields has no key 'Heigth'; the keys are {keys}\n" + usage),
        Row("--fields with a key named twice", ["--csv", "--fields", "Height,HEIGHT", jpeg], None, 2, b"",
            "halvorn: --fields names 'Height' twice\n" + usage),
        Row("--fields with the text report", ["--fields", "Height", jpeg], None, 2, b"",
            "halvorn: --fields chooses the keys of --json or --csv\n" + usage),
        # Lists.
        Row("a NUL-separated list read without -0", ["--csv", "--files-from", "-"],
            f"{jpeg}\0{jpeg}\0".encode(), 1, b"", f"halvorn: cannot read 'standard input': {nul_refused}\n"),
        Row("a NUL ends a list of lines where it is met", ["-q", "--json", "--files-from", nul_list], None, 1,
            json_records(good(jpeg)), f"halvorn: cannot read '{nul_list}': {nul_refused}\n"),
        Row("an empty list file is nothing to do", ["--json", "--files-from", empty_list], None, 0, b"", ""),
        Row("an empty list on standard input is nothing to do", ["--json", "--files-from", "-"], b"", 0, b"", ""),
        Row("/dev/null is the empty list", ["--json", "--files-from", "/dev/null"], None, 0, b"", ""),
        Row("a list of empty lines is nothing to do", ["--files-from", "-"], b"\n\n", 0, b"", ""),
    ]
    for row in rows:
        run(row)

print("cli-audit: all cases passed" if not failures else f"cli-audit: {len(failures)} failed")
sys.exit(1 if failures else 0)
