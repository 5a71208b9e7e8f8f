"""The Halvorn libraries from Python: the Exif report of a JPEG file, a text
file drawn into a BMP picture, and one bitmap laid onto another.

Paths are str, bytes or os.PathLike (bytes are decoded as os.fsdecode does)
and reach the libraries as UTF-16 on every system. An input that cannot be
opened, or is not a regular file (a folder, a FIFO, a device), raises the
OSError the system gives for opening it as the libraries do, without waiting
on it; so does an output that was not written.

The libraries are found, on the first call that needs each, in the folder
that HALVORN_LIBRARY_DIR names, then in the installed prefix the package was
built for, then where the system keeps libraries; LibraryNotFoundError names
every place looked in.

Calls from several threads run at once: the GIL is released while a library
works, and each thread's EXIFInfo result is its own.
"""
from __future__ import annotations

import ctypes
import operator
import os
from concurrent.futures import ThreadPoolExecutor
from typing import Dict, Iterable, List, Literal, Optional

from . import _library, _paths, _report
from ._library import LibraryNotFoundError
from ._paths import PathArg
from ._report import KEYS, Value

__all__ = ["DEFAULT_WORKERS", "KEYS", "LibraryNotFoundError", "Mode", "PathArg", "compose", "exif", "exif_many",
           "exif_report", "text_to_bmp"]

# Threads gain while files are read from the disk, where EXIFInfo waits with
# the GIL released; each report's own Python work holds the GIL, so on files
# in the page cache every thread more only adds hand-overs of the GIL.
DEFAULT_WORKERS = 4
_INT32 = range(-2**31, 2**31)
Mode = Literal["copy", "and"]
_MODES = {"copy": 0, "and": 1}


_EXIF_INFO = _library.Export("HalvornEXIFInfo", "EXIFInfo", ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p)
_TEXT_2_BMP = _library.Export("HalvornTextBMP", "Text2BMP", ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p,
                              ctypes.c_int32, ctypes.c_int32, ctypes.c_int32)
_BMP_IMAGE = _library.Export("HalvornIMGIMG", "BMPImage", ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p,
                             ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p)


def _exif_text(path: PathArg, report: Optional[PathArg]) -> str:
    exif_info = _EXIF_INFO.function()
    jpeg = _paths.Path(path)
    if report is None:
        text = _report.text_at(exif_info(jpeg.utf16, _paths.NO_FILE))
        # A file that cannot be read gives the empty report, as one without
        # JPEG data does: the file is opened here only then, to raise the
        # system's error for it, which spares every other call an open.
        if text == _report.EMPTY_REPORT:
            _paths.check_input(jpeg)
        return text
    # A report file is made only of a file that can be read.
    _paths.check_input(jpeg)
    output = _paths.Path(report)
    before = _paths.output_state(output)
    text = _report.text_at(exif_info(jpeg.utf16, output.utf16))
    _paths.check_written(output, before, "not written: it is the JPEG file itself, or cannot be written")
    return text


def exif_report(path: PathArg, *, report: Optional[PathArg] = None) -> str:
    """The report of the JPEG file `path` exactly as EXIFInfo returns it:
    five labelled text lines, "Data:" and 24 "Key=value" lines, each ended by
    CR LF. A file that is not a JPEG gives the report of an empty summary.

    With `report`, the report is also written to that file, in UTF-8 with
    CR LF line ends, as EXIFInfo writes it; an OSError tells when it was not
    (a report file is never the JPEG file itself).
    """
    return _exif_text(path, report)


def exif(path: PathArg, *, report: Optional[PathArg] = None) -> Dict[str, Value]:
    """The report of the JPEG file `path` as a dict under the report's keys,
    in its order (KEYS): the five texts as str, the 24 numbers as int or
    float, as `halvorn exif --json` gives them, but for inf and nan, which
    are floats here and null there. `report` is as for exif_report.
    """
    return _report.fields(_exif_text(path, report))


def _exif_each(paths: List[PathArg]) -> List[Dict[str, Value]]:
    return [exif(path) for path in paths]


def exif_many(paths: Iterable[PathArg], workers: Optional[int] = None) -> List[Dict[str, Value]]:
    """exif of each path, in the order given, on a pool of `workers` threads,
    by default DEFAULT_WORKERS or as many as the machine has cores, if fewer.
    Each thread takes a run of paths at a time. The first error raised ends
    the batch and is raised here."""
    paths = list(paths)
    if workers is None:
        workers = min(DEFAULT_WORKERS, os.cpu_count() or 1)
    if workers < 1:
        raise ValueError(f"workers must be at least 1, not {workers}")
    # A few runs a thread, so that one slow run does not keep the others idle.
    run = max(1, -(-len(paths) // (4 * workers)))
    with ThreadPoolExecutor(max_workers=workers) as pool:
        runs = pool.map(_exif_each, [paths[at:at + run] for at in range(0, len(paths), run)])
        return [fields for reports in runs for fields in reports]


def _int32(name: str, value: int) -> int:
    value = operator.index(value)
    if value not in _INT32:
        raise ValueError(f"{name} must be a 32-bit signed integer, not {value}")
    return value


def text_to_bmp(out: PathArg, text_file: PathArg, *, width: int, height: int, line_height: int) -> None:
    """Draws the first lines of `text_file`, at most 60, in black bold
    Courier New (or a face of its metrics, else another monospaced one) on a
    white picture of width × height pixels, and saves it as a 24-bit BMP file
    at `out`, which is replaced whole. Line k's cell top is at
    y = k × line_height + 1; line_height is also the font's cell height.

    Raises ValueError for a side of 0 or below, and OSError when the text file
    cannot be read or no picture was written.
    """
    for name, side in (("width", width), ("height", height)):
        if _int32(name, side) <= 0:
            raise ValueError(f"{name} must be above 0, not {side}")
    function = _TEXT_2_BMP.function()
    text, output = _paths.Path(text_file), _paths.Path(out)
    _paths.check_input(text)
    before = _paths.output_state(output)
    function(output.utf16, text.utf16, height, width, _int32("line_height", line_height))
    _paths.check_written(output, before, "no picture was written: no monospaced font, or no memory for it")


def compose(base: PathArg, overlay: PathArg, out: PathArg, *, x: int, y: int, mode: Mode = "copy") -> None:
    """Lays the bitmap `overlay` onto the bitmap `base` with its top-left
    corner at (x, y) of the base, counted from the base's top-left corner
    (negative values allowed), and saves a 24-bit BMP file of the base's size
    at `out`, which is replaced whole. Mode "copy" copies the overlay over
    the base, "and" combines the two by a bitwise AND; the part of the
    overlay outside the base is dropped.

    Raises ValueError for another mode, and OSError when an input cannot be
    read or no picture was written (an input is not a bitmap the library
    loads).
    """
    if mode not in _MODES:
        raise ValueError(f"mode must be 'copy' or 'and', not {mode!r}")
    function = _BMP_IMAGE.function()
    inputs = _paths.Path(base), _paths.Path(overlay)
    for path in inputs:
        _paths.check_input(path)
    output = _paths.Path(out)
    before = _paths.output_state(output)
    function(inputs[0].utf16, inputs[1].utf16, _int32("x", x), _int32("y", y), _MODES[mode], output.utf16)
    _paths.check_written(output, before, "no picture was written: an input is not a bitmap the library loads")
