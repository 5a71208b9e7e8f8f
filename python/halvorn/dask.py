"""Exif reports of more files than one machine reads in good time, on a Dask
cluster: each worker host has the package and the libraries installed, and
sees the files under the same paths as the client (a shared file system).

    from distributed import Client
    from halvorn.dask import exif_bag

    client = Client("tcp://scheduler-host:8786")
    reports = exif_bag("/photos/**/*.jpg").compute()

This module needs Dask (dask.bag) and is imported only by name; the client
needs no library of its own, since only the workers call them.
"""
from __future__ import annotations

import glob
import os
from typing import Dict, Iterable, Union

from dask.bag import Bag, from_sequence

from . import exif
from ._paths import PathArg
from ._report import Value

# A partition is one task: large enough that a task's own cost (a few
# milliseconds to send it, run it and gather it) stays small against its
# files' reports.
DEFAULT_PARTITION_SIZE = 1000


def _source_and_report(path: str) -> Dict[str, Value]:
    return {"SourceFile": path, **exif(path)}


def exif_bag(paths_or_glob: Union[PathArg, Iterable[PathArg]],
             partition_size: int = DEFAULT_PARTITION_SIZE) -> Bag:
    """A bag of the files' reports, in the order of the paths: each a dict
    whose first key, "SourceFile", is the path, followed by exif's keys, as
    `halvorn exif --json` prints a line. A str, bytes or os.PathLike is a
    glob pattern ("**" for any depth of folders), expanded here and sorted by
    name; anything else is an iterable of paths. Each partition holds up to
    `partition_size` files, and a file that cannot be read fails its
    partition's task with exif's OSError.
    """
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        pattern = os.fsdecode(paths_or_glob)
        paths = sorted(glob.glob(pattern, recursive=True))
        if not paths:
            raise FileNotFoundError(f"no file matches {pattern!r}")
    else:
        paths = [os.fsdecode(path) for path in paths_or_glob]
    return from_sequence(paths, partition_size=partition_size).map(_source_and_report)
