#!/usr/bin/env python3
"""usage: cli_formats_test.py HALVORN CORPUS [EMULATOR]

halvorn exif's JSON Lines and CSV, read back with a JSON and a CSV reader and
compared field by field with the text report of the same files: the corpus of
camera files, and a built file whose texts hold quotes, commas, backslashes,
line breaks and control characters and whose numbers are inf, -inf and nan.
"""
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile

halvorn, corpus = sys.argv[1], sys.argv[2]
emulator = sys.argv[3].split() if len(sys.argv) > 3 else []
failures = []

TEXT_LABELS = ["Version", "Camera Make", "CameraModel", "DateTime", "Comments"]


def run(*args, stdin=None):
    done = subprocess.run(emulator + [halvorn, "exif", *args], input=stdin, capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr.decode()


def expect(what, condition):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def text_fields(report):
    """The fields of one report as text prints it, texts without line breaks."""
    lines = report.split("\n")
    fields = [tuple(line.split(": ", 1)) for line in lines[:5]]
    expect("the report's sixth line is Data:", lines[5] == "Data:")
    fields += [tuple(line.split("=", 1)) for line in lines[6:] if line]
    return fields


def json_objects(output):
    """Each line one JSON object, its numbers kept as they are written."""
    return [json.loads(line, object_pairs_hook=list, parse_float=str, parse_int=str)
            for line in output.decode().split("\n") if line]


def csv_rows(output):
    """The records, which written again with CR LF ends, and quotes only
    around fields that need them, give the same bytes."""
    rows = list(csv.reader(io.StringIO(output.decode(), newline=""), strict=True))
    again = io.StringIO(newline="")
    csv.writer(again, lineterminator="\r\n").writerows(rows)
    expect("the CSV is RFC 4180 with CR LF record ends", again.getvalue().encode() == output)
    return rows


def json_value(key, value):
    """What JSON holds for a report's field: texts as they are, numbers by
    their digits, and null where the report has no number."""
    if key in TEXT_LABELS:
        return value
    return None if value.lstrip("-") in ("inf", "nan") else value


def compare(name, text_reports, objects, rows):
    expect(f"{name}: one JSON object a file", len(objects) == len(text_reports))
    expect(f"{name}: one CSV header and one row a file", len(rows) == len(text_reports) + 1)
    for (source, fields), pairs in zip(text_reports, objects):
        expect(f"{name}: SourceFile comes first in JSON", pairs[0] == ("SourceFile", source))
        expect(f"{name}: JSON for {source} has the report's keys and values",
               pairs[1:] == [(key, json_value(key, value)) for key, value in fields])
    if rows:
        expect(f"{name}: the CSV header", rows[0] == ["SourceFile"] + [key for key, _ in text_reports[0][1]] + ["Error"])
    for (source, fields), row in zip(text_reports, rows[1:]):
        expect(f"{name}: CSV row of {source}", row == [source] + [value for _, value in fields] + [""])


# The corpus, one file at a time in text, as a whole folder in JSON and CSV.
files = sorted(os.path.join(corpus, name) for name in os.listdir(corpus) if name.endswith(".jpg"))
reports = []
for path in files:
    status, out, err = run(path)
    expect(f"text report of {path} exits 0 with nothing on stderr", status == 0 and err == "")
    expect(f"text report of {path} has LF line ends", b"\r" not in out)
    reports.append((path, text_fields(out.decode())))
status, json_out, err = run("-q", "--json", corpus)
expect("JSON of the corpus exits 0 with nothing on stderr", status == 0 and err == "")
status, csv_out, err = run("-q", "--csv", corpus)
expect("CSV of the corpus exits 0 with nothing on stderr", status == 0 and err == "")
compare("corpus", reports, json_objects(json_out), csv_rows(csv_out))


def ifd_entry(tag, kind, count, value):
    return struct.pack("<HHI", tag, kind, count) + value


def tricky_jpeg(make, model, comment):
    """A JPEG with an Exif block of ASCII, FLOAT and RATIONAL values, a
    comment section and a frame header; nothing else."""
    data = b""
    entry_count = 6
    data_start = 8 + 2 + entry_count * 12 + 4

    def stored(kind, count, value):
        nonlocal data
        offset = data_start + len(data)
        data += value + b"\0" * (len(value) % 2)
        return kind, count, struct.pack("<I", offset)

    entries = [
        ifd_entry(0x010F, *stored(2, len(make) + 1, make + b"\0")),    # Make
        ifd_entry(0x0110, *stored(2, len(model) + 1, model + b"\0")),  # Model
        ifd_entry(0x011A, 11, 1, struct.pack("<f", float("inf"))),     # XResolution
        ifd_entry(0x011B, 11, 1, struct.pack("<f", float("-inf"))),    # YResolution
        ifd_entry(0x829A, *stored(5, 1, struct.pack("<II", 1, 3))),    # ExposureTime
        ifd_entry(0x9203, 11, 1, struct.pack("<I", 0x7FC00000)),       # BrightnessValue, NaN
    ]
    tiff = b"II*\0" + struct.pack("<IH", 8, entry_count) + b"".join(entries) + struct.pack("<I", 0) + data
    exif = b"Exif\0\0" + tiff
    frame = struct.pack(">BHHB", 8, 2, 3, 1) + b"\x01\x11\x00"  # 8 bits, 2 lines, 3 samples, 1 component
    return (b"\xFF\xD8" + b"\xFF\xE1" + struct.pack(">H", len(exif) + 2) + exif
            + b"\xFF\xFE" + struct.pack(">H", len(comment) + 2) + comment
            + b"\xFF\xC0" + struct.pack(">H", len(frame) + 2) + frame + b"\xFF\xD9")


with tempfile.TemporaryDirectory() as work:
    # A name with a line break and a quote, read from a NUL-separated list.
    tricky = os.path.join(work, 'tricky\n"name",.jpg')
    make = 'Ca,"n\\o\r\nn\t\x01'
    with open(tricky, "wb") as out:
        out.write(tricky_jpeg(make.encode(), "Ünï\rmodel".encode(), b'one\r\ntwo, "three"\r\nData:\r\nHeight=1'))
    listed = (tricky + "\0").encode()
    status, json_out, err = run("--json", "--files-from", "-", "-0", stdin=listed)
    expect("JSON of the built file exits 0", status == 0 and err == "")
    status, csv_out, err = run("--csv", "--files-from", "-", "-0", stdin=listed)
    expect("CSV of the built file exits 0", status == 0 and err == "")
    status, text_out, err = run(tricky)
    expect("text of the built file has LF line ends", status == 0 and b"\r\n" not in text_out)
    objects = json_objects(json_out)
    fields = dict(objects[0]) if objects else {}
    # Exif texts show their control bytes but TAB as "?".
    expected = {"SourceFile": tricky, "Camera Make": 'Ca,"n\\o??n\t?', "CameraModel": "Ünï?model",
                "Comments": 'one\ntwo, "three"\nData:\nHeight=1', "Height": "2", "ExposureTime": "0.333333",
                "Xresolution": None, "Yresolution": None, "Brightness": None}
    for key, value in expected.items():
        expect(f"JSON of the built file: {key}", fields.get(key, "missing") == value)
    rows = csv_rows(csv_out)
    row = dict(zip(rows[0], rows[1])) if len(rows) == 2 else {}
    for key, value in expected.items():
        want = value if value is not None else {"Xresolution": "inf", "Yresolution": "-inf"}.get(key, "nan")
        expect(f"CSV of the built file: {key}", row.get(key, "missing") == want)

print("cli-formats: all cases passed" if not failures else f"cli-formats: {len(failures)} failed")
sys.exit(1 if failures else 0)
