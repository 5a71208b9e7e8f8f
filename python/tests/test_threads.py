"""Calls from several threads at once each get their own file's report: the
GIL is released while EXIFInfo runs, and each thread's result is its own."""
import random
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import halvorn

THREADS = 8
PASSES = 20


def test_threads_at_once_get_the_reports_of_serial_calls(corpus):
    serial = {path: halvorn.exif(path) for path in corpus}
    start = threading.Barrier(THREADS)

    def mismatches(seed):
        order = corpus * PASSES
        random.Random(seed).shuffle(order)
        start.wait()
        return [path for path in order if halvorn.exif(path) != serial[path]]

    # A torn report raises in its thread, and the pool raises it here.
    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        assert [path for found in pool.map(mismatches, range(THREADS)) for path in found] == []


def test_exif_many_keeps_the_order_given(corpus):
    batch = corpus * PASSES
    random.Random(1).shuffle(batch)
    serial = {path: halvorn.exif(path) for path in corpus}
    assert halvorn.exif_many(batch, workers=THREADS) == [serial[path] for path in batch]
    assert halvorn.exif_many(iter(corpus[:3])) == [serial[path] for path in corpus[:3]]
    assert halvorn.exif_many([]) == []


def test_exif_many_raises_the_error_of_a_file(corpus, tmp_path):
    with pytest.raises(FileNotFoundError):
        halvorn.exif_many(corpus + [tmp_path / "missing.jpg"], workers=THREADS)
    with pytest.raises(ValueError):
        halvorn.exif_many(corpus, workers=0)
