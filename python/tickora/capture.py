"""Captures into pandas: read_capture and the Capture it returns."""

import ctypes
import dataclasses
import os
import warnings

import numpy as np
import pandas as pd

from . import _native
from ._native import LAYOUTS, LAYOUT_NAMES

# Columns as `tickora decode` names them, by record kind, `packet` and
# `time` first; the market-by-price frame also carries the ten depth levels
# and the record's other fields. Columns of one type lie side by side, so
# each type's columns are gathered from the records into one block.
MBP_COLUMNS = ["packet", "time", "token", "ltp", "ltq", "volume", "buy_price", "buy_qty",
               "sell_price", "sell_qty", "open", "high", "low", "close"]
MBP_DEPTH_COLUMNS = [f"{side}{level}_{what}" for side in ("buy", "sell") for level in range(1, 6)
                     for what in ("price", "qty")]
MBP_OTHER_COLUMNS = ([f"{side}{level}_orders" for side in ("buy", "sell") for level in range(1, 6)]
                     + ["book_type", "trading_status", "indicator", "total_buy_qty",
                        "total_sell_qty"])
TICKER_COLUMNS = ["packet", "time", "token", "fill_price", "fill_volume", "oi", "day_hi_oi",
                  "day_lo_oi", "market_type"]
SPOT_COLUMNS = ["packet", "time", "name", "spot_price"]
COLUMNS = {"mbp": MBP_COLUMNS + MBP_DEPTH_COLUMNS + MBP_OTHER_COLUMNS, "ticker": TICKER_COLUMNS,
           "spot": SPOT_COLUMNS}
KINDS = ("mbp", "ticker", "spot")

# Columns read from another field of the record.
_SOURCE = {"time": "time_us", "buy_price": "buy1_price", "buy_qty": "buy1_qty",
           "sell_price": "sell1_price", "sell_qty": "sell1_qty"}


class CaptureError(Exception):
    """A file that cannot be read as a capture at all."""


class CutShortWarning(UserWarning):
    """The capture ends inside a record, or holds one that cannot be read:
    everything before it was read."""


@dataclasses.dataclass
class Faults:
    """What the capture held besides well-formed packets: malformed packets
    (and the faults in them, summed) and frames passed over."""
    packets: int = 0
    malformed: int = 0
    too_short: int = 0
    blocks_beyond_packet: int = 0
    bad_streams: int = 0
    short_messages: int = 0
    records_missing: int = 0
    extra_bytes: int = 0
    not_udp: int = 0
    truncated: int = 0
    other_group: int = 0
    cut_short: bool = False


@dataclasses.dataclass
class Capture:
    """One capture decoded: a DataFrame per record kind, the layout read and
    the fault counts."""
    path: str
    layout: str
    mbp: pd.DataFrame
    ticker: pd.DataFrame
    spot: pd.DataFrame
    faults: Faults

    def __repr__(self):
        return (f"Capture({self.path!r}, layout={self.layout!r}, {len(self.mbp)} mbp, "
                f"{len(self.ticker)} ticker, {len(self.spot)} spot, "
                f"{self.faults.malformed} malformed packets)")


class FrameBuilder:
    """The DataFrame of one record kind, built batch by batch: each run of
    columns of one numpy type is one block, which every batch's records are
    gathered into and which the frame then takes as it is."""

    def __init__(self, kind, layout, expected=0):
        self.kind, self.layout, self.count = kind, layout, 0
        dtype = _native.RECORD_DTYPES[kind]
        source = lambda name: _SOURCE.get(name, name)
        self.parts = []  # (columns, numpy type) of a block, or a column of its own
        # A column of its own: one that is not the record's field as it is.
        own_columns = {"time", "name"} | ({"day_hi_oi", "day_lo_oi"} if layout == "cm" else set())
        for name in COLUMNS[kind]:
            own = name in own_columns
            t = dtype[source(name)]
            last = self.parts[-1] if self.parts else None
            if not own and last and last[1] is not None and last[1] == t:
                last[0].append(name)
            else:
                self.parts.append(([name], None if own else t))
        capacity = max(expected, 1)
        self.blocks = [np.empty((len(names), capacity), t if t is not None else
                                (object if names[0] == "name" else dtype[source(names[0])]))
                       for names, t in self.parts]

    def add(self, records):
        n = len(records)
        if self.count + n > self.blocks[0].shape[1]:
            grown = max(2 * self.blocks[0].shape[1], self.count + n)
            for i, b in enumerate(self.blocks):
                bigger = np.empty((b.shape[0], grown), b.dtype)
                bigger[:, :self.count] = b[:, :self.count]
                self.blocks[i] = bigger
        at = slice(self.count, self.count + n)
        for (names, _), block in zip(self.parts, self.blocks):
            for i, name in enumerate(names):
                values = records[_SOURCE.get(name, name)]
                if name == "name":
                    values = [v.decode("utf-8", "replace") for v in values]
                block[i, at] = values
        self.count += n

    def frame(self):
        frames = []
        for (names, t), block in zip(self.parts, self.blocks):
            values = block[:, :self.count]
            if t is not None:
                frames.append(pd.DataFrame(values.T, columns=names, copy=False))
                continue
            column = values[0]
            if names[0] == "time":
                column = (column * 1000).view("datetime64[ns]")
            elif names[0] in ("day_hi_oi", "day_lo_oi") and self.layout == "cm":
                # The CM layout carries no open-interest bounds.
                column = pd.array(np.zeros(len(column), "int32"), dtype="Int32")
                column[:] = pd.NA
            frames.append(pd.DataFrame({names[0]: column}))
        return pd.concat(frames, axis=1, copy=False)


def frame(kind, records, layout):
    """The DataFrame of one kind from its records (a structured array)."""
    builder = FrameBuilder(kind, layout, len(records))
    builder.add(records)
    return builder.frame()


def empty_frame(kind, layout="fo"):
    return frame(kind, np.zeros(0, _native.RECORD_DTYPES[kind]), layout)


def decode_capture(path, layout="auto", group=None, port=0, limit=0, kinds=KINDS):
    """The DataFrames of a capture by kind, the layout used and the faults."""
    if layout not in LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(LAYOUTS)}, not {layout!r}")
    lib = _native.decode_library()
    path = os.fspath(path)
    options = _native.CaptureOptions(LAYOUTS[layout], int(port or 0),
                                     group.encode() if group else None, int(limit or 0))
    error = ctypes.create_string_buffer(1024)
    handle = lib.tkd_capture_open(path.encode(), ctypes.byref(options), error, len(error))
    if not handle:
        raise CaptureError(error.value.decode("utf-8", "replace"))
    status = _native.CaptureStatus()
    try:
        lib.tkd_capture_get_status(handle, ctypes.byref(status))
        used = LAYOUT_NAMES[status.layout]
        # Blocks for a file of records of the usual sizes, grown if need be;
        # batches small enough to stay in the processor's caches.
        size = status.file_size
        expected = {"mbp": size // 160, "ticker": size // 256, "spot": size // 1600}
        builders = {k: FrameBuilder(k, used, expected[k]) for k in kinds}
        arrays = _native.RecordArrays(records=4096)
        while True:
            n = lib.tkd_capture_next(handle, ctypes.byref(arrays.batch))
            if n < 0:
                raise RuntimeError(f"{path}: the decoding library refused a batch ({n})")
            if n == 0:
                break
            for kind, records in arrays.records().items():
                if kind in builders and len(records):
                    builders[kind].add(records)
        lib.tkd_capture_get_status(handle, ctypes.byref(status))
    finally:
        lib.tkd_capture_close(handle)
    f = status.faults
    faults = Faults(packets=status.packets, malformed=status.malformed,
                    **{n: getattr(f, n) for n in _native.FAULT_NAMES}, not_udp=status.not_udp,
                    truncated=status.truncated, other_group=status.other_group,
                    cut_short=bool(status.cut_short))
    if faults.cut_short:
        warnings.warn(f"{path}: the capture could not be read to its end (it is cut short, or "
                      "holds a record that cannot be read); everything before that was read",
                      CutShortWarning, stacklevel=3)
    return {k: b.frame() for k, b in builders.items()}, used, faults


def read_capture(path, layout="auto", group=None, port=0, limit=0):
    """Decodes a capture (pcap or pcapng) into a Capture: DataFrames `mbp`,
    `ticker` and `spot` with the values `tickora decode` writes, `layout`
    ("fo" or "cm", the one used) and `faults`.

    layout: "auto" (picked from the first packets), "fo" or "cm".
    group, port: keep only datagrams to them. limit: decode only the first
    packets. Raises CaptureError, naming the file, when it is no capture; a
    capture cut short gives everything before the cut and a CutShortWarning.
    """
    frames, used, faults = decode_capture(path, layout, group, port, limit)
    return Capture(os.fspath(path), used, *(frames[k] for k in KINDS), faults)
