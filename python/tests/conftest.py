"""What the package's tests share: the package from this tree, the libraries
and the CLI of one build, the camera corpus and the bundled samples.

CTest names them in the environment (HALVORN_LIBRARY_DIR, HALVORN_CLI,
HALVORN_CORPUS_DIR); run by hand, the tests take the release build's.
"""
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = SOURCE / "python"
SAMPLES = SOURCE / "samples"
RELEASE = SOURCE / "build" / "release"

# The package from this tree, in this process and in every one it starts
# (the Dask workers among them).
sys.path.insert(0, str(PACKAGE))
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PACKAGE), os.environ.get("PYTHONPATH")]))
os.environ.setdefault("HALVORN_LIBRARY_DIR", str(RELEASE / "lib"))
CLI = os.environ.get("HALVORN_CLI", str(RELEASE / "bin" / "halvorn"))
CORPUS = pathlib.Path(os.environ.get("HALVORN_CORPUS_DIR", SOURCE.parent / "shared" / "corpus" / "exif"))


def run_cli(*arguments, check=True):
    """The CLI's standard output; with `check`, it must exit 0."""
    done = subprocess.run([CLI, *map(str, arguments)], capture_output=True, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"halvorn {arguments} exited {done.returncode}: {done.stderr.decode()}")
    return done.stdout


@pytest.fixture(scope="session")
def corpus():
    """The corpus's JPEG files, by name."""
    files = sorted(str(path) for path in CORPUS.glob("*.jpg"))
    assert files, f"no *.jpg in {CORPUS}"
    return files


@pytest.fixture(scope="session")
def canon():
    return SAMPLES / "exif" / "Canon_40D.jpg"
