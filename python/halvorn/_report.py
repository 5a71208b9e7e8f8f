"""EXIFInfo's report: read from the library's buffer, and split into its
fields the way `halvorn exif --json` splits it."""
from __future__ import annotations

import codecs
import ctypes
import mmap
import re
from typing import Callable, Dict, List, Tuple, Union

Value = Union[int, float, str]

TEXT_KEYS = ("Version", "Camera Make", "CameraModel", "DateTime", "Comments")
# The "Data:" block's keys in the report's order, in runs of one type: "%d"
# lines are whole numbers, "%f" lines floats ("inf" and "nan" among them).
_NUMBER_RUNS: Tuple[Tuple[Callable[[str], Value], Tuple[str, ...]], ...] = (
    (int, ("Height", "Width", "Orientation", "IsColor", "Process", "FlashUsed")),
    (float, ("FocalLength", "ExposureTime", "ApertureFNumber", "Distance", "CCDWidth", "ExposureBias")),
    (int, ("Whitebalance", "MeteringMode", "ExposureProgram", "ISOequivalent", "CompressionLevel")),
    (float, ("FocalplaneXRes", "FocalplaneYRes", "FocalplaneUnits", "Xresolution", "Yresolution",
             "ResolutionUnit", "Brightness")),
)
NUMBER_KEYS = tuple(key for _, keys in _NUMBER_RUNS for key in keys)
KEYS = TEXT_KEYS + NUMBER_KEYS


def _run_slices() -> List[Tuple[Callable[[str], Value], slice]]:
    """Where each run's values stand among the report's values."""
    slices = []
    start = len(TEXT_KEYS)
    for convert, keys in _NUMBER_RUNS:
        slices.append((convert, slice(start, start + len(keys))))
        start += len(keys)
    return slices


_RUN_SLICES = _run_slices()
# The report of a file that is not a JPEG, or cannot be read: every text
# empty, every number 0.
EMPTY_REPORT = ("".join(f"{key}: \r\n" for key in TEXT_KEYS) + "Data:\r\n"
                + "".join(f"{key}={'0.000000' if convert is float else '0'}\r\n"
                          for convert, keys in _NUMBER_RUNS for key in keys))

# No text holds a CR: the library shows a byte below 0x20 other than TAB as
# "?", and a comment's line breaks as LF. So each text runs to the line's CR
# LF, a comment's LFs and all.
_SHAPE = re.compile(
    "".join(f"{re.escape(key)}: ([^\r]*)\r\n" for key in TEXT_KEYS)
    + "Data:\r\n"
    + "".join(f"{key}=([^\r]*)\r\n" for key in NUMBER_KEYS))

# Memory is readable a whole page at a time, so reading to the end of the
# page that holds a character never reads where nothing is mapped.
_PAGE_BYTES = mmap.PAGESIZE


def text_at(address: int) -> str:
    """The NUL-terminated UTF-16 text at `address`. Its length is not known
    until its terminator is found, so it is read to the end of its page, and
    a page further each time that holds no terminator."""
    size = _PAGE_BYTES - address % _PAGE_BYTES
    while True:
        units = ctypes.string_at(address, size)
        end = units.find(b"\0\0")
        # At an odd offset the two NUL bytes belong to two units.
        while end > 0 and end % 2:
            end = units.find(b"\0\0", end + 1)
        if end >= 0:
            return codecs.utf_16_le_decode(units[:end], "surrogatepass")[0]
        size += _PAGE_BYTES


def fields(report: str) -> Dict[str, Value]:
    """The report's fields under its keys, in its order: the texts as str, the
    numbers as int or float."""
    match = _SHAPE.fullmatch(report)
    if match is None:
        raise ValueError("the library's report does not have the report's shape")
    values = match.groups()
    typed: List[Value] = list(values[:len(TEXT_KEYS)])
    for convert, run in _RUN_SLICES:
        typed += map(convert, values[run])
    return dict(zip(KEYS, typed))
