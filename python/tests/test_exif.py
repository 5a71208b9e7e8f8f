"""exif and exif_report against the CLI of the same build: its JSON Lines for
the values, its --report file for the export's own bytes."""
import json
import math

import pytest
from conftest import SOURCE, run_cli

import halvorn
from halvorn import _report


def typed(pairs):
    """Each value with its type; inf and nan as JSON has them, null."""
    return [(key, type(value), value) for key, value in
            ((key, None if isinstance(value, float) and not math.isfinite(value) else value) for key, value in pairs)]


def test_exif_has_the_values_and_types_of_the_cli_json(corpus):
    lines = run_cli("exif", "-q", "--json", *corpus).decode().splitlines()
    objects = [json.loads(line, object_pairs_hook=list) for line in lines]
    assert [pairs[0] for pairs in objects] == [("SourceFile", path) for path in corpus]
    for path, pairs in zip(corpus, objects):
        assert typed(halvorn.exif(path).items()) == typed(pairs[1:]), path


def test_exif_report_is_the_report_the_export_writes(corpus, tmp_path):
    not_jpeg = SOURCE / "README.md"
    for path in corpus + [str(not_jpeg)]:
        exported = tmp_path / "exported.txt"
        run_cli("exif", path, "--report", exported, check=path != str(not_jpeg))
        written = tmp_path / "written.txt"
        text = halvorn.exif_report(path, report=written)
        assert text.encode("utf-8") == exported.read_bytes() == written.read_bytes(), path
        assert halvorn.exif_report(path) == text


def test_a_file_without_jpeg_data_gives_the_empty_report():
    report = halvorn.exif(SOURCE / "README.md")
    assert list(report) == list(halvorn.KEYS)
    assert [value for value in report.values() if value not in ("", 0)] == []
    assert len(halvorn.exif_report(SOURCE / "README.md")) == 527


def empty_with(**lines):
    """The empty report with some of its lines replaced, by key."""
    report = _report.EMPTY_REPORT
    for key, value in lines.items():
        key = key.replace("_", " ")
        separator = ": " if key in _report.TEXT_KEYS else "="
        start = report.index(f"{key}{separator}") + len(key) + len(separator)
        report = report[:start] + value + report[report.index("\r\n", start):]
    return report


@pytest.mark.parametrize("report, expected", [
    (empty_with(Xresolution="inf", Yresolution="-inf"), {"Xresolution": math.inf, "Yresolution": -math.inf}),
    (empty_with(Height="-2147483648", FocalLength="21.799999"), {"Height": -2147483648, "FocalLength": 21.799999}),
    # A comment keeps its LFs, and lines that look like the report's own.
    (empty_with(Comments="one\ntwo: 2\nData:\nHeight=1", Camera_Make="a=b: c"),
     {"Comments": "one\ntwo: 2\nData:\nHeight=1", "Camera Make": "a=b: c"}),
])
def test_fields_types_each_value_by_its_key(report, expected):
    fields = _report.fields(report)
    assert list(fields) == list(halvorn.KEYS)
    assert {key: (type(fields[key]), fields[key]) for key in expected} == \
        {key: (type(value), value) for key, value in expected.items()}


@pytest.mark.parametrize("value", ["nan", "-nan"])
def test_fields_takes_nan_as_a_float(value):
    brightness = _report.fields(empty_with(Brightness=value))["Brightness"]
    assert isinstance(brightness, float) and math.isnan(brightness)


@pytest.mark.parametrize("report", [
    _report.EMPTY_REPORT[:-2],                                 # the last line end cut
    _report.EMPTY_REPORT.replace("Width=0\r\n", ""),          # a line missing
    _report.EMPTY_REPORT.replace("CCDWidth", "CCD_Width"),    # another key
    _report.EMPTY_REPORT + "Height=0\r\n",                    # a line more
])
def test_fields_refuses_a_text_of_another_shape(report):
    with pytest.raises(ValueError):
        _report.fields(report)
