"""The three libraries, each found and loaded once, on the first call of its
export: a program that never draws text needs no HalvornTextBMP, and a Dask
client that only sends work to its workers needs none at all."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading
from typing import Any, Callable, List, Optional, Tuple

from . import _prefix

_WINDOWS = sys.platform == "win32"
# The libraries' interface version, the major number of their SONAME.
_INTERFACE_VERSION = 1


class LibraryNotFoundError(OSError):
    """A library could not be loaded; the message names every place looked in."""

    __module__ = "halvorn"


def _file_name(library: str) -> str:
    return f"{library}.dll" if _WINDOWS else f"lib{library}.so.{_INTERFACE_VERSION}"


def _prefix_folders(prefix: str) -> List[str]:
    """Where an installed prefix keeps the libraries: the DLLs in bin on
    Windows; elsewhere lib, or the multiarch folder under it in a system
    layout such as Debian's /usr."""
    if _WINDOWS:
        return [os.path.join(prefix, "bin")]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    folders = [os.path.join(prefix, "lib", multiarch)] if multiarch else []
    return folders + [os.path.join(prefix, "lib")]


def _folders() -> List[Tuple[str, str]]:
    """Each folder to look in, in turn, with what it is."""
    folders = []
    chosen = os.environ.get("HALVORN_LIBRARY_DIR")
    if chosen:
        folders.append((chosen, "HALVORN_LIBRARY_DIR"))
    if _prefix.PREFIX:
        folders += [(folder, "the installed prefix") for folder in _prefix_folders(_prefix.PREFIX)]
    return folders


# The DLL folders added to the search path stay added while the process
# lives, as the libraries loaded from them stay loaded.
_dll_folders: List[Any] = []


def _load_file(path: str) -> ctypes.CDLL:
    if sys.platform == "win32":
        _dll_folders.append(os.add_dll_directory(os.path.dirname(os.path.abspath(path))))
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        raise LibraryNotFoundError(f"cannot load {path}: {error}") from error


def _load_from_system(library: str, file: str) -> ctypes.CDLL:
    """The library where the system finds it: on Windows a folder of PATH,
    elsewhere the loader's own search (LD_LIBRARY_PATH, its cache, the
    system's folders, where Debian's packages put it)."""
    if _WINDOWS:
        found = ctypes.util.find_library(library)
        if found is None:
            raise OSError(f"{file} is in no folder of PATH")
        return ctypes.CDLL(found)
    return ctypes.CDLL(file)


def _load(library: str) -> ctypes.CDLL:
    file = _file_name(library)
    looked = []
    for folder, what in _folders():
        path = os.path.join(folder, file)
        if os.path.isfile(path):
            return _load_file(path)
        looked.append(f"{what} {folder}")
    try:
        return _load_from_system(library, file)
    except OSError as error:
        looked.append(f"the system's libraries ({error})")
    raise LibraryNotFoundError(f"cannot find {file}; looked in " + ", then ".join(looked))


class Export:
    """One export of one library, typed with its result and arguments, and
    loaded on its first use. A ctypes call releases the GIL while it runs,
    so calls from several threads run at once."""

    _lock = threading.Lock()

    def __init__(self, library: str, name: str, result: Any, *arguments: Any) -> None:
        self._library = library
        self._name = name
        self._result = result
        self._arguments = arguments
        self._function: Optional[Callable[..., Any]] = None

    def function(self) -> Callable[..., Any]:
        """The export, loaded when this is its first use."""
        if self._function is None:
            with self._lock:
                if self._function is None:
                    loaded = getattr(_load(self._library), self._name)
                    loaded.restype = self._result
                    loaded.argtypes = self._arguments
                    self._function = loaded
        return self._function
