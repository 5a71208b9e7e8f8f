"""Paths of every kind reach the libraries as the files they name; inputs
that cannot be read and outputs that were not written raise the system's
OSError, without waiting on a FIFO."""
import os
import pathlib
import shutil
import threading

import pytest
from conftest import SAMPLES

import halvorn

# Beyond ASCII and Latin-1, and beyond the Basic Multilingual Plane, whose
# characters take two UTF-16 units.
UNICODE_NAME = "Ünïcödé 日本 \U0001F4F7"


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


def finishes(call, seconds=30):
    """Runs `call` on a thread of its own; what it raised, or None. Fails the
    test when the call has not returned within `seconds`."""
    outcome = {}

    def run():
        try:
            call()
            outcome["raised"] = None
        except BaseException as error:  # noqa: B902 - handed to the test
            outcome["raised"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(seconds)
    assert "raised" in outcome, "the call did not return"
    return outcome["raised"]


@pytest.fixture
def photo(tmp_path, canon):
    """Canon_40D.jpg under a name with characters of several planes."""
    path = tmp_path / f"{UNICODE_NAME}.jpg"
    shutil.copyfile(canon, path)
    return path


@pytest.mark.parametrize("kind", [str, os.fsencode, pathlib.Path, BytesPath])
def test_every_kind_of_path_names_the_same_file(photo, canon, kind):
    expected = halvorn.exif(str(canon))
    assert expected["CameraModel"] == "Canon EOS 40D"
    assert halvorn.exif(kind(photo)) == expected
    report = photo.parent / f"{UNICODE_NAME}.txt"
    assert halvorn.exif_report(kind(photo), report=kind(report)) == report.read_bytes().decode("utf-8")


def test_paths_that_are_no_unicode_name_are_refused(tmp_path):
    for path in ["a\0b.jpg", os.fsencode(tmp_path) + b"/\xff.jpg"]:
        with pytest.raises(ValueError):
            halvorn.exif(path)


@pytest.fixture
def unreadable(tmp_path):
    """Inputs that cannot be read, each with the OSError it raises."""
    fifo = tmp_path / "fifo.jpg"
    os.mkfifo(fifo)
    a_file = tmp_path / "file.jpg"
    a_file.write_bytes(b"")
    return [
        (tmp_path / "missing.jpg", FileNotFoundError),
        (tmp_path, IsADirectoryError),
        (a_file / "below.jpg", NotADirectoryError),
        (fifo, OSError),
        ("/dev/null", OSError),
    ]


def test_an_input_that_cannot_be_read_raises_the_systems_error(unreadable, tmp_path):
    report = tmp_path / "report.txt"
    for path, error in unreadable:
        for call in (lambda: halvorn.exif(path), lambda: halvorn.exif(path, report=report),
                     lambda: halvorn.compose(path, path, tmp_path / "out.bmp", x=0, y=0),
                     lambda: halvorn.text_to_bmp(tmp_path / "out.bmp", path, width=8, height=8, line_height=8)):
            raised = finishes(call)
            assert type(raised) is error, (path, raised)
            assert raised.filename == str(path)
    assert sorted(os.listdir(tmp_path)) == ["fifo.jpg", "file.jpg"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_a_file_without_read_permission_raises_permission_error(photo):
    photo.chmod(0)
    with pytest.raises(PermissionError):
        halvorn.exif(photo)


def test_an_output_that_was_not_written_raises(photo, tmp_path):
    before = photo.read_bytes()
    base = SAMPLES / "bmp" / "base.bmp"
    writers = [lambda out: halvorn.exif(photo, report=out), lambda out: halvorn.compose(base, base, out, x=0, y=0),
               lambda out: halvorn.text_to_bmp(out, SAMPLES / "text" / "notes.txt", width=8, height=8, line_height=8)]
    cases = [(tmp_path / "missing" / "out", FileNotFoundError, writers), (tmp_path, IsADirectoryError, writers),
             ("", FileNotFoundError, writers),
             # A report file is never the JPEG file itself.
             (photo, OSError, writers[:1])]
    for out, error, calls in cases:
        for call in calls:
            raised = finishes(lambda: call(out))
            assert type(raised) is error, (out, raised)
    assert photo.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == [photo.name]
