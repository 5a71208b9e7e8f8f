#!/usr/bin/env python3
"""usage: cli_windows_records.py CORPUS GOLDEN JSON CSV

halvorn exif's JSON Lines and CSV of the folder CORPUS, read back with a JSON
and a CSV reader: one record a file in name order, each with the numbers of
its golden report, and the CSV's records ended by CR LF alone.
"""
import csv
import io
import json
import os
import sys

corpus, golden, json_path, csv_path = sys.argv[1:]
names = sorted(name for name in os.listdir(corpus) if name.endswith(".jpg"))
failures = []


def expect(what, condition):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def golden_numbers(name):
    """The "Data:" block of a golden report: each key with its digits."""
    with open(os.path.join(golden, name[:-len(".jpg")] + ".txt"), "rb") as report:
        data = report.read().split(b"\r\nData:\r\n")[-1].decode("ascii")
    return [tuple(line.split("=", 1)) for line in data.split("\r\n") if line]


with open(json_path, "rb") as output:
    objects = [json.loads(line, object_pairs_hook=list, parse_float=str, parse_int=str)
               for line in output.read().decode().split("\n") if line]
with open(csv_path, "rb") as output:
    csv_bytes = output.read()
rows = list(csv.reader(io.StringIO(csv_bytes.decode(), newline=""), strict=True))
again = io.StringIO(newline="")
csv.writer(again, lineterminator="\r\n").writerows(rows)
expect("the CSV's records end with CR LF alone", again.getvalue().encode() == csv_bytes)
expect("one JSON object a file", len(objects) == len(names))
expect("one CSV header and one row a file", len(rows) == len(names) + 1)
header = rows[0] if rows else []
for name, pairs, row in zip(names, objects, rows[1:]):
    source = corpus + "/" + name
    numbers = golden_numbers(name)
    json_numbers = [(key, value) for key, value in pairs if key in dict(numbers)]
    expect(f"JSON of {name}: SourceFile first", pairs[0] == ("SourceFile", source))
    expect(f"JSON of {name}: the golden numbers",
           json_numbers == [(key, None if value.lstrip("-") in ("inf", "nan") else value) for key, value in numbers])
    record = dict(zip(header, row))
    expect(f"CSV of {name}: the source and the golden numbers",
           record.get("SourceFile") == source and all(record.get(key) == value for key, value in numbers))

print("cli-windows-records: all cases passed" if not failures else f"cli-windows-records: {len(failures)} failed")
sys.exit(1 if failures else 0)
