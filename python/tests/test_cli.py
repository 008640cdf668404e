"""python3 -m tickora plot and summary."""
import subprocess
import sys

import matplotlib.image
import numpy as np

import tickora


def run(*args):
    return subprocess.run([sys.executable, "-m", "tickora", *map(str, args)], capture_output=True,
                          text=True)


def test_plot_writes_a_png_of_the_stated_size_with_the_prices_drawn(captures, tmp_path):
    c = tickora.read_capture(captures["fo"])
    token = int(c.mbp.token.value_counts().index[0])
    chart = tmp_path / "chart.png"
    done = run("plot", captures["fo"], "--token", token, "-o", chart, "--width", 900,
               "--height", 500)
    assert done.returncode == 0, done.stderr
    image = matplotlib.image.imread(chart)
    assert image.shape[:2] == (500, 900)
    rgb = image[..., :3]
    # The last traded price in black, best buy in green and best sell in red
    # (the default colour cycle's), and far more than the frame's few pixels.
    black = np.all(rgb < 0.1, axis=-1).sum()
    green = np.all(np.abs(rgb - [0.17, 0.63, 0.17]) < 0.08, axis=-1).sum()
    red = np.all(np.abs(rgb - [0.84, 0.15, 0.16]) < 0.08, axis=-1).sum()
    assert black > 2000 and green > 300 and red > 300, (black, green, red)
    missing = run("plot", captures["fo"], "--token", 1, "-o", tmp_path / "none.png")
    assert missing.returncode == 1 and "no market-by-price record of instrument 1" in missing.stderr


def test_summary_has_a_line_per_instrument(captures):
    c = tickora.read_capture(captures["cm"])
    done = run("summary", captures["cm"])
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == c.mbp.token.nunique()
    first = c.mbp[c.mbp.token == c.mbp.token.min()]
    assert lines[0].split() == [str(first.token.iloc[0]), "messages", str(len(first)), "first",
                                str(first.ltp.iloc[0]), "last", str(first.ltp.iloc[-1]), "high",
                                str(first.ltp.max()), "low", str(first.ltp.min()), "volume",
                                str(first.volume.iloc[-1])]
    bad = run("summary", __file__)
    assert bad.returncode == 1 and __file__ in bad.stderr
