#!/usr/bin/python3
"""usage: python_bench.py [--build DIR] [--corpus DIR] [--rounds N]

halvorn.exif per file over the camera corpus, against the readers a Python
user has at hand (Pillow's getexif with its Exif directory, exifread and
piexif, each reading the same files) and against EXIFInfo called in a C loop
(exif_bench's whole-corpus pass without a report file, run as a program of
its own), the files in the page cache; then exif_many on 1 to 8 threads over
copies of the corpus, in the page cache and read from the disk (each file
dropped from the page cache before each pass).

Each round times every contender once, in an order turned by one place each
round, so that the machine's drift falls on all of them alike; the figures are
the medians over the rounds, and each ratio is the median of the rounds' own
ratios. DIR is a release build (its lib/ and bench/exif_bench); the copies
lie in a folder of it while the benchmark runs.
"""
import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
THREADS = (1, 2, 4, 8)
# Each timing runs passes over the files for at least this long.
MIN_SECONDS = 0.3
# exif_many's batch: this many copies of the corpus, so that each thread has
# many runs of files to take, and the disk many files to read.
MANY_COPIES = 50

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus", "exif"))
parser.add_argument("--rounds", type=int, default=7)
args = parser.parse_args()

library_dir = os.environ.setdefault("HALVORN_LIBRARY_DIR", os.path.join(args.build, "lib"))
sys.path.insert(0, os.path.join(ROOT, "python"))
import exifread  # noqa: E402
import piexif  # noqa: E402
from PIL import Image  # noqa: E402

import halvorn  # noqa: E402

files = sorted(glob.glob(os.path.join(args.corpus, "*.jpg")))
if not files:
    sys.exit(f"python_bench: no *.jpg in {args.corpus}")
EXIF_DIRECTORY = 0x8769


def pillow(path):
    with Image.open(path) as image:
        tags = image.getexif()
        return dict(tags), dict(tags.get_ifd(EXIF_DIRECTORY))


def exifread_tags(path):
    with open(path, "rb") as file:
        return exifread.process_file(file, details=False)


def per_file(read):
    """Microseconds a file: passes over the corpus for MIN_SECONDS at least."""
    passes = 0
    start = time.perf_counter()
    while True:
        for path in files:
            read(path)
        passes += 1
        elapsed = time.perf_counter() - start
        if elapsed >= MIN_SECONDS:
            return elapsed / (passes * len(files)) * 1e6


def c_loop():
    """EXIFInfo's microseconds a file in exif_bench's whole-corpus pass, the
    median of its repetitions."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "exif_bench.json")
        environment = dict(os.environ, HALVORN_BENCH_LIBRARY=os.path.join(library_dir, "libHalvornEXIFInfo.so.1"))
        done = subprocess.run([os.path.join(args.build, "bench", "exif_bench"), "--benchmark_filter=^EXIFInfo_vs_floor/NoReport/corpus",
                               "--benchmark_repetitions=3", f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       env=environment, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"python_bench: exif_bench failed:\n{done.stdout}{done.stderr}")
        with open(out, encoding="utf-8") as results:
            runs = json.load(results)["benchmarks"]
    median = next(run for run in runs if run.get("aggregate_name") == "median")
    return median["EXIFInfo_us"] / len(files)


def many_name(threads, cold):
    return f"exif_many, {threads} thread" + ("s" if threads > 1 else "") + (", from the disk" if cold else "")


def drop_from_page_cache(paths):
    for path in paths:
        descriptor = os.open(path, os.O_RDONLY)
        os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(descriptor)


def many(batch, threads, cold):
    if cold:
        drop_from_page_cache(batch)
    else:  # what a pass from the disk before dropped is read again
        halvorn.exif_many(batch, workers=1)
    start = time.perf_counter()
    halvorn.exif_many(batch, workers=threads)
    return (time.perf_counter() - start) / len(batch) * 1e6


def copies(folder):
    """MANY_COPIES of the corpus in `folder`, on the disk the build is on."""
    batch = []
    for copy in range(MANY_COPIES):
        for path in files:
            batch.append(os.path.join(folder, f"{copy}-{os.path.basename(path)}"))
            shutil.copyfile(path, batch[-1])
    os.sync()
    return batch


contenders = {
    "EXIFInfo in a C loop": c_loop,
    "halvorn.exif": lambda: per_file(halvorn.exif),
    "Pillow getexif": lambda: per_file(pillow),
    "exifread": lambda: per_file(exifread_tags),
    "piexif": lambda: per_file(piexif.load),
}
scratch = tempfile.TemporaryDirectory(prefix="python-bench-", dir=args.build)
batch = copies(scratch.name)
for cold in (False, True):
    for threads in THREADS:
        contenders[many_name(threads, cold)] = lambda threads=threads, cold=cold: many(batch, threads, cold)

for read in (halvorn.exif, pillow, exifread_tags, piexif.load):  # warm: imports, the page cache
    for path in files:
        read(path)
names = list(contenders)
rounds = []
for round_number in range(args.rounds):
    turn = round_number % len(names)
    rounds.append({name: contenders[name]() for name in names[turn:] + names[:turn]})
    print(f"round {round_number + 1} of {args.rounds}", file=sys.stderr)


def median_of(name):
    return statistics.median(figures[name] for figures in rounds)


def median_ratio(top, bottom):
    return statistics.median(figures[top] / figures[bottom] for figures in rounds)


python_readers = ("Pillow getexif", "exifread", "piexif")
print(f"{len(files)} files, {args.rounds} rounds; microseconds a file, medians")
for name in names:
    print(f"  {name:36} {median_of(name):9.2f}")
print(f"halvorn.exif / the C loop: {median_ratio('halvorn.exif', 'EXIFInfo in a C loop'):.2f} (aim: at most 3)")
fastest = min(python_readers, key=median_of)
print(f"{fastest} (the fastest Python reader) / halvorn.exif: {median_ratio(fastest, 'halvorn.exif'):.2f}"
      " (aim: at least 3)")
for cold in (False, True):
    for threads in THREADS[1:]:
        print(f"{many_name(threads, cold)}: {median_ratio(many_name(1, cold), many_name(threads, cold)):.2f}"
              " times as fast as 1 thread")
scratch.cleanup()
