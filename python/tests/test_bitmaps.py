"""text_to_bmp and compose write the bytes the CLI writes through the same
exports, and refuse what the exports would quietly not draw."""
import pytest
from conftest import SAMPLES, SOURCE, run_cli

import halvorn

NOTES = SAMPLES / "text" / "notes.txt"
BASE = SAMPLES / "bmp" / "base.bmp"
OVERLAY = SAMPLES / "bmp" / "overlay.bmp"


@pytest.mark.parametrize("width, height, line_height", [(320, 120, 16), (7, 300, 0), (1000, 50, -12)])
def test_text_to_bmp_writes_what_the_cli_writes(tmp_path, width, height, line_height):
    run_cli("text", NOTES, tmp_path / "cli.bmp", "--size", f"{width}x{height}", "--line-height", line_height)
    out = tmp_path / "python.bmp"
    halvorn.text_to_bmp(out, NOTES, width=width, height=height, line_height=line_height)
    assert out.read_bytes() == (tmp_path / "cli.bmp").read_bytes()


@pytest.mark.parametrize("x, y, mode", [(10, 20, "copy"), (-5, -7, "and"), (0, 0, "and"), (5000, 0, "copy")])
def test_compose_writes_what_the_cli_writes(tmp_path, x, y, mode):
    options = ["--and"] if mode == "and" else []
    run_cli("compose", *options, "--", BASE, OVERLAY, x, y, tmp_path / "cli.bmp")
    out = tmp_path / "python.bmp"
    out.write_bytes(b"an older file, replaced")
    halvorn.compose(BASE, OVERLAY, out, x=x, y=y, mode=mode)
    assert out.read_bytes() == (tmp_path / "cli.bmp").read_bytes()


@pytest.mark.parametrize("call, error", [
    (lambda out: halvorn.text_to_bmp(out, NOTES, width=0, height=10, line_height=8), ValueError),
    (lambda out: halvorn.text_to_bmp(out, NOTES, width=10, height=-1, line_height=8), ValueError),
    (lambda out: halvorn.text_to_bmp(out, NOTES, width=10, height=10, line_height=2**31), ValueError),
    (lambda out: halvorn.compose(BASE, OVERLAY, out, x=0, y=0, mode="or"), ValueError),
    (lambda out: halvorn.compose(BASE, OVERLAY, out, x=-2**31 - 1, y=0), ValueError),
    (lambda out: halvorn.compose(BASE, OVERLAY, out, x=1.5, y=0), TypeError),
    # Not a bitmap: the library loads nothing and writes nothing.
    (lambda out: halvorn.compose(BASE, SOURCE / "README.md", out, x=0, y=0), OSError),
])
def test_what_would_draw_nothing_raises_and_writes_nothing(tmp_path, call, error):
    out = tmp_path / "out.bmp"
    with pytest.raises(error):
        call(out)
    assert not out.exists()
