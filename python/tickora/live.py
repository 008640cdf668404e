"""listen: records received live from a multicast group, decoded as they
arrive."""

import ctypes
import socket
import struct
import time
import typing

from . import _native, sizes
from ._native import LAYOUTS, LAYOUT_NAMES
from .capture import COLUMNS, _SOURCE, layout_misfit, warn_misfit


def _row_type(kind):
    fields = [(c, typing.Any) for c in COLUMNS[kind] if c != "time"]
    return typing.NamedTuple(f"{kind.capitalize()}Record",
                             [("kind", str), ("time", float), ("layout", str)] + fields)


ROW_TYPES = {kind: _row_type(kind) for kind in COLUMNS}


def _rows(kind, records, layout):
    cls = ROW_TYPES[kind]
    for r in records:
        values = {}
        for c in cls._fields[3:]:
            v = r[_SOURCE.get(c, c)]
            if c == "name":
                v = v.decode("utf-8", "replace")
            elif c in ("day_hi_oi", "day_lo_oi") and layout == "cm":
                v = None
            else:
                v = v.item()
            values[c] = v
        yield cls(kind, r["time_us"].item() / 1e6, layout, **values)


def _socket(group, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Room for bursts while records are handed on (the system may give less).
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind(("", port))
    membership = struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton("0.0.0.0"))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    return s


def listen(group, port, layout="fo", count=None, seconds=None, kinds=("mbp", "ticker", "spot")):
    """Yields the records of the datagrams that reach `group`:`port`, one
    typed record (MbpRecord, TickerRecord or SpotRecord: a named tuple with
    the DataFrame's columns, `time` in seconds since the epoch, UTC, when
    received; prices as sent, integers in hundredths of the currency unit)
    at a time, packet by packet. Stops after `count` packets, after
    `seconds`, or quietly on KeyboardInterrupt. layout: "fo", "cm" or
    "auto" (picked per packet); a layout given that does not fit a packet
    gives one LayoutWarning."""
    if layout not in LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(LAYOUTS)}, not {layout!r}")
    lib = _native.decode_library()
    arrays = _native.RecordArrays()
    scratch = ctypes.create_string_buffer(sizes.DECODE_SCRATCH_BYTES)
    faults = _native.Faults()
    deadline = None if seconds is None else time.monotonic() + seconds
    received, warned = 0, False
    with _socket(group, port) as s:
        try:
            while count is None or received < count:
                if deadline is not None:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        return
                    s.settimeout(min(left, 0.25))
                else:
                    s.settimeout(0.25)
                try:
                    datagram = s.recv(65535)
                except socket.timeout:
                    continue
                received += 1
                arrays.reset()
                used = lib.tkd_decode_packet(datagram, len(datagram), LAYOUTS[layout], received,
                                             int(time.time() * 1e6), scratch,
                                             ctypes.byref(arrays.batch), ctypes.byref(faults))
                if not warned:
                    misfit = layout_misfit(layout, faults)
                    if misfit:
                        warned = True
                        warn_misfit(f"{group}:{port}", misfit, stacklevel=2)
                records = arrays.records()
                for kind in kinds:
                    yield from _rows(kind, records[kind], LAYOUT_NAMES.get(used, layout))
        except KeyboardInterrupt:
            return
