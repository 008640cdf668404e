"""Captures into pandas: read_capture and the Capture it returns.

Times are UTC. Prices travel as integers, in hundredths of the currency
unit in this broadcast: the frames hold them as sent unless asked for
currency units (prices="currency")."""

import contextlib
import ctypes
import dataclasses
import errno
import gzip
import io
import math
import os
import signal
import stat
import threading
import warnings
import zlib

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


# The price columns by record kind: integers on the wire, in hundredths of
# the currency unit.
PRICE_COLUMNS = {
    "mbp": ["ltp", "buy_price", "sell_price", "open", "high", "low", "close"]
           + [c for c in MBP_DEPTH_COLUMNS if c.endswith("_price")],
    "ticker": ["fill_price"],
    "spot": ["spot_price"]}
PRICE_DIVISOR = 100
PRICES = ("wire", "currency")


class CaptureError(OSError):
    """A capture that cannot be read at all; its text names the file. When
    the system gave the reason it is also the matching OSError, with errno
    and filename set: a missing file is a FileNotFoundError, a folder an
    IsADirectoryError, a file that may not be read a PermissionError."""

    def __init__(self, message, code=None, filename=None):
        if code is None:
            super().__init__(message)
        else:
            super().__init__(code, os.strerror(code), filename)
        self.message = message

    def __str__(self):
        return self.message

    def __reduce__(self):
        # Rebuilt from its own arguments when it crosses to another process.
        return type(self), (self.message, self.errno, self.filename)


class CaptureNotFoundError(CaptureError, FileNotFoundError):
    """The capture's file is not there."""


class CaptureIsADirectoryError(CaptureError, IsADirectoryError):
    """A folder given as a capture."""


class CapturePermissionError(CaptureError, PermissionError):
    """A capture that may not be read."""


_ERROR_CLASSES = {errno.ENOENT: CaptureNotFoundError, errno.EISDIR: CaptureIsADirectoryError,
                  errno.EACCES: CapturePermissionError, errno.EPERM: CapturePermissionError}


def capture_error(message, path=None):
    """The CaptureError for `message` about the file `path` (None: no file
    of the user's, as standard input or a file object), as the matching
    OSError when the system says why the file cannot be read."""
    code = None
    if path is not None and path != "-":
        try:
            if stat.S_ISDIR(os.stat(path).st_mode):
                code = errno.EISDIR
            else:
                open(path, "rb").close()
        except OSError as e:
            code = e.errno
    return _ERROR_CLASSES.get(code, CaptureError)(message, code, None if code is None else path)


class CutShortWarning(UserWarning):
    """The capture ends inside a record, or holds one that cannot be read:
    everything before it was read. Its text is one line naming the file."""


def warn_cut_short(name, stacklevel):
    """The CutShortWarning of the capture `name`, shown at the caller
    `stacklevel` frames up from the one calling this."""
    warnings.warn(f"{name}: the capture could not be read to its end (it is cut short, or holds "
                  "a record that cannot be read); everything before that was read",
                  CutShortWarning, stacklevel=stacklevel + 1)


class LayoutWarning(UserWarning):
    """The layout given does not fit the data: messages short of their
    records, or holding bytes past them. The values read are then not the
    ones sent; layout="auto" picks the layout that fits."""


def warn_misfit(name, misfit, stacklevel):
    """The LayoutWarning of `name` (a capture, a group:port) for `misfit`
    (what layout_misfit said), shown as warn_cut_short shows its warning."""
    warnings.warn(f"{name}: {misfit}: its values are not the ones sent; layout=\"auto\" picks "
                  "the layout that fits", LayoutWarning, stacklevel=stacklevel + 1)


def layout_misfit(layout, faults):
    """Why the data do not fit `layout`, given explicitly, as a phrase; None
    when they fit (or the layout was picked)."""
    if layout == "auto" or not (faults.records_missing or faults.extra_bytes):
        return None
    return (f"the data do not fit the {layout!r} layout given ({faults.records_missing} messages "
            f"short of their records, {faults.extra_bytes} holding bytes past them)")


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
    """One capture decoded: a DataFrame per record kind, the layout read,
    the fault counts, the prices' unit and, when a layout given does not
    fit the data, why (`misfit`; None when it fits). With layout="auto",
    `picked_from` is the number of packets the layout was picked from (as
    `tickora decode` says it: the first 64, no more than `limit`; 0 when
    there was none and the layout is "fo", the default); None when the
    layout was given."""
    path: str
    layout: str
    mbp: pd.DataFrame
    ticker: pd.DataFrame
    spot: pd.DataFrame
    faults: Faults
    prices: str = "wire"
    price_divisor: int = PRICE_DIVISOR
    misfit: str = None
    picked_from: int = None

    def __repr__(self):
        return (f"Capture({self.path!r}, layout={self.layout!r}, {len(self.mbp)} mbp, "
                f"{len(self.ticker)} ticker, {len(self.spot)} spot, "
                f"{self.faults.malformed} malformed packets"
                + (f"; {self.misfit}" if self.misfit else "") + ")")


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


def check_prices(prices, price_divisor):
    if prices not in PRICES:
        raise ValueError(f"prices must be one of {', '.join(PRICES)}, not {prices!r}")
    if isinstance(price_divisor, bool) or not isinstance(price_divisor, (int, float)) or not (
            math.isfinite(price_divisor) and price_divisor > 0):
        raise ValueError(f"price_divisor must be a number above 0, not {price_divisor!r}")


def in_currency(frame, kind, price_divisor=PRICE_DIVISOR):
    """The frame's price columns divided by `price_divisor` (float64), in place."""
    for column in PRICE_COLUMNS[kind]:
        frame[column] = frame[column] / price_divisor
    return frame


GZIP_MAGIC = b"\x1f\x8b"


class Unread:
    """A binary stream with bytes read from it put back in front."""

    def __init__(self, ahead, stream):
        self.ahead, self.stream = ahead, stream

    def read(self, n=-1):
        if not self.ahead:
            return self.stream.read(n)
        data = self.ahead if n < 0 else self.ahead[:n]
        self.ahead = self.ahead[len(data):]
        return data


def _feed(source, pipe):
    """Copies the file object `source` from where it stands to its end into
    the pipe's write end `pipe`, then closes it. Ends quietly when the
    reader has gone (a limit reached, no capture); returns what else went
    wrong."""
    # The reader's going is an error of the write here, not a signal that
    # ends the process, whatever the process does with SIGPIPE.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGPIPE})
    try:
        read = source.read
        chunk = read(1 << 20)
        if chunk[:2] == GZIP_MAGIC:
            # The decoding library tells a gzip stream by looking at a
            # file's start again, which a pipe cannot do: inflated here, a
            # piece at a time, so that all before a cut is handed on.
            read = gzip.GzipFile(fileobj=Unread(chunk, source), mode="rb").read1
            chunk = read(1 << 20)
        while chunk:
            if isinstance(chunk, str):
                raise TypeError("read_capture needs a binary file object, not a text one")
            write_all(pipe, chunk)
            chunk = read(1 << 20)
        return None
    except (BrokenPipeError, EOFError, gzip.BadGzipFile, zlib.error):
        # The reader has gone, or a gzip stream ends before its end or does
        # not inflate: the library says the capture is cut short there.
        return None
    except Exception as e:  # raised in the caller's thread once the capture is closed
        return e
    finally:
        os.close(pipe)


def write_all(fd, data):
    """Writes all of `data` to the file descriptor `fd`, or raises OSError.
    Python's buffered streams may take a short write (a signal, a file
    system that fills up) for a whole one and say nothing."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


@contextlib.contextmanager
def capture_path(source):
    """(the path the decoding library opens, the name to show) for a path,
    "-" (standard input) or a binary file object, which a thread of its own
    feeds to the library through a pipe."""
    if isinstance(source, (str, bytes, os.PathLike)):
        path = os.fsdecode(source)
        yield path, path
        return
    if not hasattr(source, "read"):
        raise TypeError(f"a capture is a path, \"-\" or a binary file object, not "
                        f"{type(source).__name__}")
    if isinstance(source, io.TextIOBase):
        raise TypeError("read_capture needs a binary file object, not a text one")
    name = getattr(source, "name", None)
    shown = name if isinstance(name, str) else "<file object>"
    read_end, write_end = os.pipe()
    failed = []
    feeder = threading.Thread(target=lambda: failed.append(_feed(source, write_end)),
                              name="tickora capture feed", daemon=True)
    feeder.start()
    try:
        yield f"/dev/fd/{read_end}", shown
    finally:
        os.close(read_end)
        feeder.join()
        # What the file object raised explains the rest (a capture ended early).
        if failed and failed[0] is not None:
            raise failed[0]


def decode_capture(source, layout="auto", group=None, port=0, limit=0, kinds=KINDS,
                   prices="wire", price_divisor=PRICE_DIVISOR):
    """The DataFrames of a capture by kind, the layout used, the faults,
    the name the capture goes by, why the layout given does not fit, and
    the packets the layout was picked from (None: it was given)."""
    if layout not in LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(LAYOUTS)}, not {layout!r}")
    check_prices(prices, price_divisor)
    lib = _native.decode_library()
    options = _native.CaptureOptions(LAYOUTS[layout], int(port or 0),
                                     group.encode() if group else None, int(limit or 0))
    error = ctypes.create_string_buffer(1024)
    with capture_path(source) as (path, shown):
        handle = lib.tkd_capture_open(os.fsencode(path), ctypes.byref(options), error, len(error))
        if not handle:
            message = error.value.decode("utf-8", "replace").replace(path, shown)
            raise capture_error(message, path if path == shown else None)
        status = _native.CaptureStatus()
        try:
            lib.tkd_capture_get_status(handle, ctypes.byref(status))
            used = LAYOUT_NAMES[status.layout]
            # Blocks for a file of records of the usual sizes, grown if need
            # be; batches small enough to stay in the processor's caches.
            size = status.file_size
            expected = {"mbp": size // 160, "ticker": size // 256, "spot": size // 1600}
            builders = {k: FrameBuilder(k, used, expected[k]) for k in kinds}
            arrays = _native.RecordArrays(records=4096)
            while True:
                n = lib.tkd_capture_next(handle, ctypes.byref(arrays.batch))
                if n < 0:
                    raise RuntimeError(f"{shown}: the decoding library refused a batch ({n})")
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
        warn_cut_short(shown, stacklevel=3)
    misfit = layout_misfit(layout, faults)
    if misfit:
        warn_misfit(shown, misfit, stacklevel=3)
    frames = {k: b.frame() for k, b in builders.items()}
    if prices == "currency":
        for kind, frame in frames.items():
            in_currency(frame, kind, price_divisor)
    picked_from = status.auto_packets if status.auto_picked else None
    return frames, used, faults, shown, misfit, picked_from


def read_capture(source, layout="auto", group=None, port=0, limit=0, prices="wire",
                 price_divisor=PRICE_DIVISOR):
    """Decodes a capture (pcap or pcapng) into a Capture: DataFrames `mbp`,
    `ticker` and `spot` with the values `tickora decode` writes, `layout`
    ("fo" or "cm", the one used) and `faults`.

    source: a path, "-" (standard input) or a binary file object, read
    from where it stands to its end (a thread of the package copies it into
    a pipe that the decoding library reads; nothing is written to disk).
    layout: "auto" (picked from the first packets), "fo" or "cm". A layout
    given that does not fit the data (messages short of their records, or
    holding bytes past them) gives a LayoutWarning and says so in the
    Capture's repr and `misfit`.
    group, port: keep only datagrams to them. limit: decode only the first
    packets.
    prices: "wire" (the default) keeps prices as sent, integers in
    hundredths of the currency unit; "currency" divides the price columns
    by `price_divisor` (100) into float64 currency units.

    Times (the `time` columns) are UTC, to the microsecond. Raises
    CaptureError (an OSError), naming the file, when it is no capture; a
    capture cut short gives everything before the cut and a CutShortWarning.
    """
    frames, used, faults, shown, misfit, picked_from = decode_capture(
        source, layout, group, port, limit, prices=prices, price_divisor=price_divisor)
    return Capture(shown, used, *(frames[k] for k in KINDS), faults, prices, price_divisor, misfit,
                   picked_from)
