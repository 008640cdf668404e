"""listen: records received live from a multicast group, decoded as they
arrive."""

import ctypes
import dataclasses
import sys
import time
import typing

from . import _native
from ._native import LAYOUTS, LAYOUT_NAMES
from .capture import COLUMNS, _SOURCE, layout_misfit, warn_misfit


def _row_type(kind):
    fields = [(c, typing.Any) for c in COLUMNS[kind] if c != "time"]
    return typing.NamedTuple(f"{kind.capitalize()}Record",
                             [("kind", str), ("time", typing.Any), ("layout", str)] + fields)


ROW_TYPES = {kind: _row_type(kind) for kind in COLUMNS}

_BATCH_PACKETS = 256


def _rows(kind, records, layout):
    cls = ROW_TYPES[kind]
    columns = cls._fields[3:]
    # Whole columns out of the batch's array at once, then a row each.
    values = []
    for c in columns:
        column = records[_SOURCE.get(c, c)]
        if c == "name":
            values.append([v.decode("utf-8", "replace") for v in column])
        elif c in ("day_hi_oi", "day_lo_oi") and layout == "cm":
            values.append([None] * len(records))
        else:
            values.append(column.tolist())
    times = (records["time_us"] * 1000).view("datetime64[ns]")
    for i, t in enumerate(times):
        yield cls(kind, t, layout, *(v[i] for v in values))


@dataclasses.dataclass(frozen=True)
class ListenSummary:
    """What a listen received, as counted when it ended: the group and port
    (`where`, "239.1.2.3:62625"), datagrams received, dropped by the kernel
    (its receive buffer full), malformed packets. Its repr shows every
    field; str() is the line listen prints by default."""
    where: str
    received: int
    dropped: int
    malformed: int

    @classmethod
    def of(cls, where, status):
        """From the decoding library's live status."""
        return cls(where, int(status.datagrams), int(status.dropped), int(status.malformed))

    def __str__(self):
        return (f"tickora.listen {self.where}: received {self.received} datagrams, "
                f"{self.dropped} dropped by the kernel, {self.malformed} malformed")


def listen(group, port, layout="auto", count=None, seconds=None,
           kinds=("mbp", "ticker", "spot"), rcvbuf=None, interface=None, summary=None):
    """Yields the records of the datagrams that reach `group`:`port`, one
    typed record (MbpRecord, TickerRecord or SpotRecord: a named tuple with
    the DataFrame's columns, `time` the kernel's receive time as the
    DataFrames carry it, a numpy datetime64 in UTC; prices as sent, integers
    in hundredths of the currency unit) at a time.

    Reception is the decoding library's (tkd_live_*): a socket joined to the
    group with a large receive buffer (`rcvbuf` bytes, default 64 MiB; the
    kernel may cap it), datagrams taken and decoded in batches, the kernel's
    own count of the datagrams it dropped. Stops after `count` packets,
    after `seconds`, or quietly on KeyboardInterrupt. layout: "auto" (the
    default: picked from the first packets), "fo" or "cm"; a layout given
    that does not fit the packets gives one LayoutWarning. `interface`: the
    address of the interface to join on. When it ends, `summary` (a
    callable, default: print to standard error) gets a ListenSummary of
    what was received, dropped and malformed.

    A record at a time costs Python a few microseconds; for feeds of more
    than some 50,000 records a second take whole batches with
    listen_batches."""
    batches = _batches(group, port, layout, count, seconds, rcvbuf, interface, summary)
    try:
        for records, used in batches:
            for kind in kinds:
                yield from _rows(kind, records[kind], used)
    except KeyboardInterrupt:
        return
    finally:
        batches.close()


class LiveBatch(typing.NamedTuple):
    """The records of the packets one wait for the feed brought, by kind:
    numpy structured arrays (the decoding library's records: `packet`,
    `time_us` the kernel's receive time in microseconds since the epoch,
    then the fields under the DataFrames' names, prices as sent), and the
    layout they were decoded in."""
    layout: str
    mbp: typing.Any
    ticker: typing.Any
    spot: typing.Any


def listen_batches(group, port, layout="auto", count=None, seconds=None, rcvbuf=None,
                   interface=None, summary=None):
    """Yields a LiveBatch for each batch of packets received: the same
    reception, options and summary as listen, without a Python object per
    record, so that it keeps up with the feed as the tool's listen does.
    The arrays are the caller's to keep."""
    batches = _batches(group, port, layout, count, seconds, rcvbuf, interface, summary)
    try:
        for records, used in batches:
            yield LiveBatch(used, records["mbp"].copy(), records["ticker"].copy(),
                            records["spot"].copy())
    except KeyboardInterrupt:
        return
    finally:
        batches.close()


def _batches(group, port, layout, count, seconds, rcvbuf, interface, summary):
    """The record arrays of each batch (views, valid until the next one),
    with the layout in use."""
    if layout not in LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(LAYOUTS)}, not {layout!r}")
    lib = _native.decode_library()
    source = _native.LiveSource(group.encode(), int(port))
    options = _native.LiveOptions(ctypes.pointer(source), 1, LAYOUTS[layout],
                                  interface.encode() if interface else None, int(rcvbuf or 0))
    error = ctypes.create_string_buffer(256)
    live = lib.tkd_live_open(ctypes.byref(options), error, len(error))
    if not live:
        raise OSError(f"tickora.listen: {error.value.decode(errors='replace')}")
    arrays = _native.RecordArrays(4096)
    # Packet entries only to bound a batch by `count`: 256 a batch at most
    # (the tool's listen takes as many), so that a fast feed costs few calls.
    packets = ctypes.create_string_buffer(_BATCH_PACKETS * lib.tkd_struct_size(b"packet"))
    arrays.batch.packets = ctypes.addressof(packets)
    status = _native.LiveStatus()
    deadline = None if seconds is None else time.monotonic() + seconds
    received, warned = 0, False
    where = f"{group}:{port}"
    try:
        while count is None or received < count:
            wait = 0.25
            if deadline is not None:
                wait = min(wait, deadline - time.monotonic())
                if wait <= 0:
                    return
            arrays.batch.packet_capacity = (_BATCH_PACKETS if count is None
                                            else min(_BATCH_PACKETS, count - received))
            n = lib.tkd_live_next(live, ctypes.byref(arrays.batch), int(wait * 1000))
            if n < 0:
                raise RuntimeError(f"tickora.listen: the decoding library refused a batch ({n})")
            if n == 0:
                continue
            received += n
            lib.tkd_live_get_status(live, ctypes.byref(status))
            if not warned:
                misfit = layout_misfit(layout, status.faults)
                if misfit:
                    warned = True
                    warn_misfit(where, misfit, stacklevel=3)
            yield arrays.records(), LAYOUT_NAMES.get(status.layout, layout)
    except KeyboardInterrupt:
        return
    finally:
        lib.tkd_live_get_status(live, ctypes.byref(status))
        lib.tkd_live_close(live)
        told = ListenSummary.of(where, status)
        if summary is None:
            print(told, file=sys.stderr)
        elif summary:
            summary(told)
