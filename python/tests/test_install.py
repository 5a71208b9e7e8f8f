"""The package installed offline by pip with Debian's setuptools, built for
an installed prefix: it finds the libraries there, and names every place it
looked in when they are nowhere."""
import os
import shutil
import subprocess
import sys

import pytest
from conftest import PACKAGE

LIBRARY_DIR = os.environ["HALVORN_LIBRARY_DIR"]
READ_CANON = "import halvorn, sys; print(halvorn.exif(sys.argv[1])['CameraModel'])"


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The package built for the prefix PREFIX, installed in SITE."""
    work = tmp_path_factory.mktemp("install")
    # A copy, since pip builds in the source folder.
    source = work / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    prefix = work / "prefix"
    environment = dict(os.environ, HALVORN_PREFIX=str(prefix), PIP_DISABLE_PIP_VERSION_CHECK="1")
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index",
                    "--no-cache-dir", "--target", str(work / "site"), str(source)],
                   env=environment, check=True, capture_output=True, timeout=300)
    return prefix, work / "site"


def run_installed(site, *arguments):
    """Python with only the installed package and no library folder named."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("HALVORN_LIBRARY_DIR", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(site)
    return subprocess.run([sys.executable, *arguments], env=environment, capture_output=True, text=True, timeout=60)


def test_the_installed_package_finds_the_libraries_in_its_prefix(installed, canon):
    prefix, site = installed
    assert (site / "halvorn" / "py.typed").is_file()
    (prefix / "lib").mkdir(parents=True)
    for name in os.listdir(LIBRARY_DIR):
        os.symlink(os.path.join(LIBRARY_DIR, name), prefix / "lib" / name)
    try:
        done = run_installed(site, "-c", READ_CANON, str(canon))
    finally:
        shutil.rmtree(prefix)
    assert (done.returncode, done.stdout) == (0, "Canon EOS 40D\n"), done.stderr


def test_no_library_anywhere_names_every_place_looked_in(installed, canon):
    prefix, site = installed
    if run_installed(site, "-c", "import ctypes; ctypes.CDLL('libHalvornEXIFInfo.so.1')").returncode == 0:
        pytest.skip("the system has the libraries")
    done = run_installed(site, "-c", f"import os; os.environ['HALVORN_LIBRARY_DIR'] = '/nowhere'; {READ_CANON}",
                         str(canon))
    assert done.returncode != 0
    message = done.stderr.strip().splitlines()[-1]
    assert message.startswith("halvorn.LibraryNotFoundError: cannot find libHalvornEXIFInfo.so.1")
    for place in ["HALVORN_LIBRARY_DIR /nowhere", f"the installed prefix {prefix}/lib", "the system's libraries"]:
        assert place in message
