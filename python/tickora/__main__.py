"""python3 -m tickora plot CAPTURE --token N -o chart.png
python3 -m tickora summary CAPTURE

Exit status: 0 when all was done, 1 when the work failed (a capture that
cannot be read, an instrument not in it, output not fully written), 2 for
a usage error. Every failure and warning is one line on standard error."""

import argparse
import io
import math
import os
import signal
import sys
import warnings

from . import __version__
from .capture import PRICE_DIVISOR, read_capture, write_all

PROG = "python3 -m tickora"


def price_label(divisor):
    """What the prices shown are."""
    if divisor == 1:
        return "wire values (hundredths of the currency unit)"
    return f"currency units (wire values / {divisor})"


def price_text(divisor):
    """Formats a wire price in units of 1/divisor: as many decimals as the
    divisor has digits past the first, so that a power of ten shows the
    wire value exactly."""
    decimals = math.ceil(math.log10(divisor))
    return lambda value: f"{value / divisor:.{decimals}f}" if decimals else str(value)


def plot(capture, token, output, width=1000, height=600, price_divisor=PRICE_DIVISOR):
    """Last traded price, best buy and best sell of one instrument over
    capture time (UTC), traded volume below, as a PNG of width x height
    pixels (SVG or PDF when `output` ends so) written to `output`; prices
    in wire values / price_divisor."""
    try:
        import matplotlib
    except ImportError:
        raise ImportError("plot needs matplotlib (Debian's python3-matplotlib)") from None
    matplotlib.use("Agg")
    import matplotlib.dates as dates
    import matplotlib.pyplot as plt

    rows = capture.mbp[capture.mbp.token == token]
    if rows.empty:
        raise LookupError(f"{capture.path}: no market-by-price record of instrument {token}")
    dpi = 100
    fig, (prices, volume) = plt.subplots(2, 1, sharex=True, figsize=(width / dpi, height / dpi),
                                         dpi=dpi, gridspec_kw={"height_ratios": [3, 1]})
    try:
        for column, colour, lw, label in (("sell_price", "tab:red", 0.8, "best sell"),
                                          ("buy_price", "tab:green", 0.8, "best buy"),
                                          ("ltp", "black", 1.2, "last traded")):
            prices.step(rows.time, rows[column] / price_divisor, where="post", color=colour, lw=lw,
                        label=label)
        prices.set_title(f"instrument {token}: {len(rows)} market-by-price records "
                         f"({capture.layout})")
        prices.set_ylabel(f"price, {price_label(price_divisor)}", fontsize="small")
        prices.ticklabel_format(axis="y", style="plain", useOffset=False)
        prices.legend(loc="upper left", fontsize="small")
        prices.grid(alpha=0.3)
        # Volume traded today grows; what traded between two records is the step.
        traded = rows.volume.diff().clip(lower=0).fillna(0)
        volume.vlines(rows.time, 0, traded, color="tab:blue", lw=2)
        volume.set_ylim(bottom=0)
        volume.set_ylabel("traded")
        volume.set_xlabel("capture time (UTC)")
        volume.xaxis.set_major_formatter(dates.DateFormatter("%H:%M:%S"))
        fig.autofmt_xdate()
        fig.tight_layout()
        # The file named and no other (savefig would add ".png" to a name
        # without an extension), written whole or not at all.
        kind = os.path.splitext(output)[1][1:].lower()
        image = io.BytesIO()
        fig.savefig(image, dpi=dpi,
                    format=kind if kind in fig.canvas.get_supported_filetypes() else "png")
    finally:
        plt.close(fig)
    write_file(output, image.getvalue())


def write_file(path, data):
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
        try:
            write_all(fd, data)
        finally:
            os.close(fd)
    except OSError as e:
        raise OSError(f"{path}: cannot be written ({e.strerror or e})") from None


def summary_lines(capture, price_divisor=PRICE_DIVISOR):
    """What the prices are, then one line per instrument: messages, first
    and last traded price, high, low and volume traded today at its last
    record."""
    shown = price_text(price_divisor)
    lines = [f"prices in {price_label(price_divisor)}"]
    for token, rows in capture.mbp.groupby("token", sort=True):
        ltp = rows.ltp
        lines.append(f"{token:>10} messages {len(rows):>6} first {shown(ltp.iloc[0]):>9} "
                     f"last {shown(ltp.iloc[-1]):>9} high {shown(ltp.max()):>9} "
                     f"low {shown(ltp.min()):>9} volume {rows.volume.iloc[-1]:>11}")
    return lines


def _positive(text):
    value = int(text)
    if value < 1:
        raise ValueError(text)
    return value


_positive.__name__ = "positive integer"  # as argparse names the type in its message


def parser():
    p = argparse.ArgumentParser(prog=PROG, description="Captures of the broadcast, decoded")
    p.add_argument("-V", "--version", action="version", version=f"{PROG} {__version__}")
    commands = p.add_subparsers(dest="command", required=True, metavar="{plot,summary}")
    plot_p = commands.add_parser(
        "plot", help="last traded price, best buy and sell over time, volume below")
    summary_p = commands.add_parser("summary", help="one line per instrument")
    for sub in (plot_p, summary_p):
        sub.add_argument("capture", help='a pcap or pcapng file, or "-" for standard input')
        sub.add_argument("--layout", default="auto", choices=["auto", "fo", "cm"])
        sub.add_argument("--price-divisor", type=_positive, default=PRICE_DIVISOR, metavar="N",
                         help="prices shown as wire values / N (default 100: currency units; "
                              "1: wire values)")
    plot_p.add_argument("--token", type=int, required=True, help="the instrument")
    plot_p.add_argument("-o", "--output", required=True,
                        help="the chart to write: PNG, or SVG or PDF by its extension")
    plot_p.add_argument("--width", type=_positive, default=1000, help="pixels (default 1000)")
    plot_p.add_argument("--height", type=_positive, default=600, help="pixels (default 600)")
    return p


def write_out(text):
    """Writes `text` on standard output, all of it, or raises OSError."""
    try:
        sys.stdout.flush()
        try:
            fd = sys.stdout.fileno()
        except (AttributeError, io.UnsupportedOperation):  # not a file: as Python has it
            sys.stdout.write(text)
            return
        write_all(fd, text.encode(sys.stdout.encoding or "utf-8"))
    except OSError as e:
        raise OSError(f"standard output: cannot be written ({e.strerror or e})") from None


def main(argv=None):
    a = parser().parse_args(argv)

    def say(message):
        print(f"{PROG} {a.command}: {message}", file=sys.stderr)

    # Warnings (a layout that does not fit, a capture cut short) as lines of
    # their own, not pointing into the package.
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = lambda message, *_: say(f"warning: {message}")
        try:
            capture = read_capture(a.capture, a.layout)
            if a.command == "plot":
                plot(capture, a.token, a.output, a.width, a.height, a.price_divisor)
            else:
                write_out("\n".join(summary_lines(capture, a.price_divisor)) + "\n")
        except (OSError, LookupError, ValueError, ImportError) as e:
            say(e)
            return 1
    return 0


if __name__ == "__main__":
    # A reader that has gone (`| head -1`) ends the command as it ends cat.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
