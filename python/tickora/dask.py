"""Many captures on Dask: one capture per partition.

    import tickora.dask
    mbp = tickora.dask.read_captures("captures/*.pcap", kind="mbp")
    mbp.groupby("token").ltp.max().compute()   # on any dask scheduler
"""

import glob
import os

import dask
import dask.dataframe as dd
import pandas as pd

from .capture import (KINDS, PRICE_DIVISOR, check_prices, decode_capture, empty_frame,
                      in_currency)


def _one(path, kind, layout, prices, price_divisor):
    frames = decode_capture(path, layout, kinds=(kind,), prices=prices,
                            price_divisor=price_divisor)[0]
    df = frames[kind]
    df.insert(0, "capture", os.path.basename(path))
    return df


def read_captures(paths_or_glob, kind="mbp", layout="auto", prices="wire",
                  price_divisor=PRICE_DIVISOR):
    """A dask DataFrame of the `kind` records ("mbp", "ticker" or "spot") of
    every capture, one capture per partition, in the order given (a glob is
    sorted), with a `capture` column naming each one's file. layout, prices
    and price_divisor as read_capture takes them."""
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}, not {kind!r}")
    check_prices(prices, price_divisor)
    if isinstance(paths_or_glob, (str, os.PathLike)):
        paths = sorted(glob.glob(os.fspath(paths_or_glob)))
        if not paths:
            raise FileNotFoundError(f"no capture matches {os.fspath(paths_or_glob)}")
    else:
        paths = [os.fspath(p) for p in paths_or_glob]
    meta = empty_frame(kind)
    if prices == "currency":
        in_currency(meta, kind, price_divisor)
    meta.insert(0, "capture", pd.Series([], dtype=object))
    parts = [dask.delayed(_one)(p, kind, layout, prices, price_divisor) for p in paths]
    return dd.from_delayed(parts, meta=meta, verify_meta=False)
