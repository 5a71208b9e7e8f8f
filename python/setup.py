"""The package's build: what pyproject.toml declares, and one step more.

HALVORN_PREFIX, when set while the package is built, names the installed
prefix of the libraries (`cmake --install BUILD --prefix PREFIX`, or an
unpacked Windows zip): the package then looks for them there after
HALVORN_LIBRARY_DIR and before the system's libraries.
"""
import os

from setuptools import setup
from setuptools.command.build_py import build_py


class BuildForPrefix(build_py):
    """Writes halvorn/_prefix.py on every build, since a build folder left by
    an earlier build keeps its copy of the file when the source is older."""

    def run(self):
        super().run()
        prefix = os.environ.get("HALVORN_PREFIX")
        recorded = os.path.join(self.build_lib, "halvorn", "_prefix.py")
        with open(recorded, "w", encoding="utf-8") as out:
            out.write("# The installed prefix the package was built for, if any.\n")
            out.write(f"PREFIX = {os.path.abspath(prefix) if prefix else None!r}\n")


setup(cmdclass={"build_py": BuildForPrefix})
