"""python3 -m tickora plot CAPTURE --token N -o chart.png
python3 -m tickora summary CAPTURE"""

import argparse
import sys

from .capture import CaptureError, read_capture


def plot(capture, token, output, width=1000, height=600):
    """Last traded price, best buy and best sell of one instrument over
    capture time, traded volume below, as a PNG of width x height pixels."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.dates as dates
    import matplotlib.pyplot as plt

    rows = capture.mbp[capture.mbp.token == token]
    if rows.empty:
        raise ValueError(f"{capture.path}: no market-by-price record of instrument {token}")
    dpi = 100
    fig, (prices, volume) = plt.subplots(2, 1, sharex=True, figsize=(width / dpi, height / dpi),
                                         dpi=dpi, gridspec_kw={"height_ratios": [3, 1]})
    prices.step(rows.time, rows.sell_price, where="post", color="tab:red", lw=0.8, label="best sell")
    prices.step(rows.time, rows.buy_price, where="post", color="tab:green", lw=0.8, label="best buy")
    prices.step(rows.time, rows.ltp, where="post", color="black", lw=1.2, label="last traded")
    prices.set_title(f"instrument {token}: {len(rows)} market-by-price records ({capture.layout})")
    prices.set_ylabel("price")
    prices.ticklabel_format(axis="y", style="plain", useOffset=False)
    prices.legend(loc="upper left", fontsize="small")
    prices.grid(alpha=0.3)
    # Volume traded today grows; what traded between two records is the step.
    traded = rows.volume.diff().clip(lower=0).fillna(0)
    volume.vlines(rows.time, 0, traded, color="tab:blue", lw=2)
    volume.set_ylim(bottom=0)
    volume.set_ylabel("traded")
    volume.set_xlabel("capture time")
    volume.xaxis.set_major_formatter(dates.DateFormatter("%H:%M:%S"))
    fig.autofmt_xdate()
    fig.tight_layout()
    fig.savefig(output, dpi=dpi)
    plt.close(fig)


def summary_lines(capture):
    """One line per instrument: messages, first and last traded price, high,
    low and volume traded today at its last record."""
    lines = []
    for token, rows in capture.mbp.groupby("token", sort=True):
        lines.append(f"{token:>10} messages {len(rows):>6} first {rows.ltp.iloc[0]:>9} "
                     f"last {rows.ltp.iloc[-1]:>9} high {rows.ltp.max():>9} "
                     f"low {rows.ltp.min():>9} volume {rows.volume.iloc[-1]:>11}")
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tickora",
                                     description="Captures of the broadcast, decoded")
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("plot", help="last traded price, best buy and sell over time, volume below")
    p.add_argument("capture")
    p.add_argument("--token", type=int, required=True, help="the instrument")
    p.add_argument("-o", "--output", required=True, help="the PNG to write")
    p.add_argument("--width", type=int, default=1000, help="pixels (default 1000)")
    p.add_argument("--height", type=int, default=600, help="pixels (default 600)")
    p.add_argument("--layout", default="auto", choices=["auto", "fo", "cm"])
    s = commands.add_parser("summary", help="one line per instrument")
    s.add_argument("capture")
    s.add_argument("--layout", default="auto", choices=["auto", "fo", "cm"])
    a = parser.parse_args(argv)
    try:
        capture = read_capture(a.capture, a.layout)
        if a.command == "plot":
            plot(capture, a.token, a.output, a.width, a.height)
        else:
            print("\n".join(summary_lines(capture)))
    except (CaptureError, ValueError) as e:
        print(f"python3 -m tickora {a.command}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
