"""Paths as the libraries take them, and the checks made around a call: the
exports read and write only regular files and say nothing when they cannot,
so the package opens an input itself, as the libraries do, and tells
afterwards whether each output was written."""
from __future__ import annotations

import errno
import os
import stat
import sys
from typing import Optional, Tuple, Union

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_WINDOWS = sys.platform == "win32"
# As the libraries open an input: never waiting (a FIFO without a writer
# would), never taking a terminal as the controlling one.
_READ_FLAGS = os.O_RDONLY
for _flag in ("O_BINARY", "O_NONBLOCK", "O_NOCTTY", "O_CLOEXEC"):
    _READ_FLAGS |= getattr(os, _flag, 0)

NO_FILE = b"\0\0"


class Path:
    """One path argument: its text, its NUL-terminated UTF-16 form for the
    libraries, and the name the system opens, which is what the libraries
    open: on Windows the UTF-16 name itself, elsewhere its UTF-8 bytes."""

    __slots__ = ("name", "utf16", "native")

    def __init__(self, path: PathArg) -> None:
        name = os.fsdecode(path)
        if "\0" in name:
            raise ValueError(f"embedded null character in path: {name!r}")
        try:
            self.utf16 = (name + "\0").encode("utf-16-le")
        except UnicodeEncodeError as error:
            # A name of bytes that are not text in the file system's encoding
            # decodes to unpaired surrogates, which no UTF-16 path holds.
            raise ValueError(f"the libraries take Unicode paths, and {name!r} is not one") from error
        self.name = name
        self.native: Union[str, bytes] = name if _WINDOWS else name.encode("utf-8")


def _not_regular(name: str, mode: int) -> OSError:
    if stat.S_ISDIR(mode):
        return IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), name)
    return OSError(errno.EINVAL, "not a regular file", name)


def check_input(path: Path) -> None:
    """Raises the OSError the system gives for opening `path` to read, or for
    its not being a regular file."""
    try:
        descriptor = os.open(path.native, _READ_FLAGS)
    except OSError as error:
        error.filename = path.name
        raise
    try:
        mode = os.fstat(descriptor).st_mode
    finally:
        os.close(descriptor)
    if not stat.S_ISREG(mode):
        raise _not_regular(path.name, mode)


FileState = Optional[Tuple[int, int, int, int, int]]


def file_state(path: Path) -> FileState:
    """What changes when an output is written: a file replaced whole is a new
    file, one written in place has a new modification time."""
    try:
        status = os.stat(path.native)
    except OSError:
        return None
    return (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns, status.st_ctime_ns)


def output_state(path: Path) -> FileState:
    """The state of the output `path` before the call. An empty path names no
    file: the libraries take it for no output at all."""
    if not path.name:
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path.name)
    return file_state(path)


def check_written(path: Path, before: FileState, reason: str) -> None:
    """Raises an OSError when the output `path` holds no file, or the one it
    held before the call: the system's error for the path when it shows one,
    else `reason`."""
    after = file_state(path)
    if after is not None and after != before:
        return
    try:
        mode: Optional[int] = os.stat(path.native).st_mode
    except FileNotFoundError:
        mode = None
    except OSError as error:
        error.filename = path.name
        raise
    if mode is not None and not stat.S_ISREG(mode):
        raise _not_regular(path.name, mode)
    folder = os.path.dirname(path.native) or os.curdir
    if not os.path.isdir(folder):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path.name)
    if not os.access(folder, os.W_OK) and not (mode is not None and os.access(path.native, os.W_OK)):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path.name)
    raise OSError(errno.EINVAL, reason, path.name)
