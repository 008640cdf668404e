"""python3 -m tickora plot and summary: what they show, their exit status
and the one line they say on standard error."""
import os
import re
import signal
import subprocess
import sys
from decimal import Decimal

import matplotlib.image
import numpy as np
import pytest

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
    # A name without an extension: that file, a PNG, and no other.
    bare = run("plot", captures["fo"], "--token", token, "-o", tmp_path / "chart")
    assert bare.returncode == 0, bare.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["chart", "chart.png"]
    assert (tmp_path / "chart").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def wire_as(divisor):
    """A wire price as the command shows it in units of 1/divisor."""
    return lambda value: str(Decimal(int(value)).scaleb(-len(str(divisor)) + 1))


@pytest.mark.parametrize("divisor, label", [
    (None, "prices in currency units (wire values / 100)"),
    (1000, "prices in currency units (wire values / 1000)"),
    (1, "prices in wire values (hundredths of the currency unit)")])
def test_summary_has_a_line_per_instrument_in_the_units_it_names(captures, divisor, label):
    c = tickora.read_capture(captures["cm"])
    done = run("summary", captures["cm"], *(["--price-divisor", divisor] if divisor else []))
    assert (done.returncode, done.stderr) == (0, "")
    shown = wire_as(divisor or 100)
    expected = [label]
    for token, rows in c.mbp.groupby("token"):
        expected.append(f"{token:>10} messages {len(rows):>6} first {shown(rows.ltp.iloc[0]):>9} "
                        f"last {shown(rows.ltp.iloc[-1]):>9} high {shown(rows.ltp.max()):>9} "
                        f"low {shown(rows.ltp.min()):>9} volume {rows.volume.iloc[-1]:>11}")
    assert done.stdout == "\n".join(expected) + "\n"
    assert len(expected) > 10 and ("." in expected[1]) == (divisor != 1)


def test_plot_labels_its_prices_and_time(captures, tmp_path):
    c = tickora.read_capture(captures["fo"])
    token = int(c.mbp.token.value_counts().index[0])
    rows = c.mbp[c.mbp.token == token]
    for divisor, label in ((None, "price, currency units (wire values / 100)"),
                           (1, "price, wire values (hundredths of the currency unit)")):
        chart = tmp_path / "chart.svg"
        done = run("plot", captures["fo"], "--token", token, "-o", chart,
                   *(["--price-divisor", divisor] if divisor else []))
        assert (done.returncode, done.stderr) == (0, "")
        svg = chart.read_text()
        assert f"<!-- {label} -->" in svg and "<!-- capture time (UTC) -->" in svg
        # The price axis's ticks lie about the prices drawn, in their units.
        ticks = [float(t.replace("−", "-")) for t in
                 re.findall(r"<g id=\"text_(?:\d+)\">\s*<!-- (−?[\d.]+) -->", svg)]
        low, high = rows[["ltp", "buy_price", "sell_price"]].stack().agg(["min", "max"]) / (
            divisor or 100)
        inside = [t for t in ticks if low <= t <= high]
        assert len(inside) >= 2, (ticks, low, high)


def usage_cases(capture):
    return [[], ["frobnicate"], ["summary"], ["summary", capture, "--bogus"],
            ["summary", capture, "--layout", "xx"], ["summary", capture, "--price-divisor", "0"],
            ["summary", capture, "--price-divisor", "x"], ["plot", capture, "-o", "chart.png"],
            ["plot", capture, "--token", "x", "-o", "chart.png"],
            ["plot", capture, "--token", "1", "-o", "chart.png", "--width", "-5"]]


def test_usage_errors_exit_2_with_the_usage(captures, in_tmp):
    for args in usage_cases(captures["fo"]):
        done = run(*args)
        assert (done.returncode, done.stdout) == (2, ""), args
        assert done.stderr.startswith("usage: python3 -m tickora"), args
        assert done.stderr.splitlines()[-1].startswith("python3 -m tickora"), args
        assert ": error: " in done.stderr and "Traceback" not in done.stderr, args
    assert list(in_tmp.iterdir()) == []


TOKEN = object()  # the first instrument of the capture


def test_failures_of_the_work_exit_1_with_one_line(captures, tmp_path):
    fo = captures["fo"]
    notes = tmp_path / "notes.txt"
    notes.write_text("not a capture\n" * 10)
    cases = [
        (["summary", tmp_path / "missing.pcap"],
         f"{tmp_path / 'missing.pcap'}: No such file or directory"),
        (["summary", tmp_path], f"{tmp_path}: is a directory"),
        (["summary", notes], f"{notes}: not a capture that can be read"),
        (["plot", fo, "--token", 1, "-o", tmp_path / "c.png"],
         f"{fo}: no market-by-price record of instrument 1"),
        (["plot", fo, "--token", TOKEN, "-o", tmp_path / "no" / "c.png"],
         f"{tmp_path / 'no' / 'c.png'}: cannot be written (No such file or directory)"),
        (["plot", fo, "--token", TOKEN, "-o", "/dev/full"],
         "/dev/full: cannot be written (No space left on device)")]
    token = str(int(tickora.read_capture(fo).mbp.token.iloc[0]))
    for args, message in cases:
        args = [token if a is TOKEN else a for a in args]
        done = run(*args)
        assert done.returncode == 1, args
        assert done.stderr.startswith(f"python3 -m tickora {args[0]}: {message}"), args
        assert done.stderr.count("\n") == 1 and done.stdout == "", args
    with open("/dev/full", "w") as full:
        done = subprocess.run([sys.executable, "-m", "tickora", "summary", fo], stdout=full,
                              stderr=subprocess.PIPE, text=True)
    assert (done.returncode, done.stderr) == (1, "python3 -m tickora summary: standard output: "
                                                 "cannot be written (No space left on device)\n")


def in_small_file_system(folder, script, *args):
    """Runs the shell `script` with a 4 KiB file system mounted on `folder`
    ($1; then `args`), in a mount namespace of its own."""
    users = [] if os.geteuid() == 0 else ["-r"]
    return subprocess.run(["unshare", *users, "-m", "sh", "-c",
                           f'mount -t tmpfs -o size=4k tmpfs "$1" && {script}', "sh", folder,
                           *map(str, args)], capture_output=True, text=True)


def test_a_full_file_system_fails_the_command(captures, tmp_path):
    token = str(int(tickora.read_capture(captures["fo"]).mbp.token.iloc[0]))
    done = in_small_file_system(tmp_path, '"$2" -m tickora summary "$3" > "$1/out.txt"',
                                sys.executable, captures["fo"])
    assert (done.returncode, done.stderr) == (1, "python3 -m tickora summary: standard output: "
                                                 "cannot be written (No space left on device)\n")
    done = in_small_file_system(tmp_path, '"$2" -m tickora plot "$3" --token "$4" -o "$1/c.png"',
                                sys.executable, captures["fo"], token)
    assert (done.returncode, done.stderr) == (1, f"python3 -m tickora plot: {tmp_path}/c.png: "
                                                 "cannot be written (No space left on device)\n")


def test_a_closed_pipe_ends_the_summary_quietly(captures):
    read_end, write_end = os.pipe()
    os.close(read_end)
    done = subprocess.run([sys.executable, "-m", "tickora", "summary", captures["fo"]],
                          stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    assert done.returncode in (0, -signal.SIGPIPE) and done.stderr == b""
    done = subprocess.run(f'"{sys.executable}" -m tickora summary "{captures["fo"]}" | head -1',
                          shell=True, capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (
        0, "prices in currency units (wire values / 100)\n", "")


def test_warnings_are_one_line_each_and_the_work_is_done(captures, tmp_path):
    fo = captures["fo"]
    cut = tmp_path / "cut.pcap"
    cut.write_bytes(fo.read_bytes()[:-30])
    with pytest.warns(tickora.LayoutWarning):
        wrong = tickora.read_capture(fo, layout="cm")
    misfit = (f"{fo}: {wrong.misfit}: its values are not the ones sent; layout=\"auto\" picks "
              "the layout that fits")
    cut_short = (f"{cut}: the capture could not be read to its end (it is cut short, or holds a "
                 "record that cannot be read); everything before that was read")
    for args, warning in (
            (["summary", fo, "--layout", "cm"], misfit),
            (["plot", fo, "--layout", "cm", "--token", int(wrong.mbp.token.iloc[0]), "-o",
              tmp_path / "c.png"], misfit),
            (["summary", cut], cut_short)):
        done = run(*args)
        assert done.returncode == 0, done.stderr
        assert done.stderr.startswith(f"python3 -m tickora {args[0]}: warning: {warning}"), args
        assert done.stderr.count("\n") == 1, done.stderr


def test_standard_input_and_the_version(captures):
    with open(captures["fo"], "rb") as capture:
        piped = subprocess.run([sys.executable, "-m", "tickora", "summary", "-"], stdin=capture,
                               capture_output=True, text=True)
    assert (piped.returncode, piped.stdout) == (0, run("summary", captures["fo"]).stdout)
    for option in ("--version", "-V"):
        done = run(option)
        assert (done.returncode, done.stdout) == (0, f"python3 -m tickora {tickora.__version__}\n")
