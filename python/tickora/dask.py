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

from .capture import KINDS, decode_capture, empty_frame


def _one(path, kind, layout):
    frames, _, _ = decode_capture(path, layout, kinds=(kind,))
    df = frames[kind]
    df.insert(0, "capture", os.path.basename(path))
    return df


def read_captures(paths_or_glob, kind="mbp", layout="auto"):
    """A dask DataFrame of the `kind` records ("mbp", "ticker" or "spot") of
    every capture, one capture per partition, in the order given (a glob is
    sorted), with a `capture` column naming each one's file."""
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}, not {kind!r}")
    if isinstance(paths_or_glob, (str, os.PathLike)):
        paths = sorted(glob.glob(os.fspath(paths_or_glob)))
        if not paths:
            raise FileNotFoundError(f"no capture matches {os.fspath(paths_or_glob)}")
    else:
        paths = [os.fspath(p) for p in paths_or_glob]
    meta = empty_frame(kind)
    meta.insert(0, "capture", pd.Series([], dtype=object))
    parts = [dask.delayed(_one)(p, kind, layout) for p in paths]
    return dd.from_delayed(parts, meta=meta, verify_meta=False)
