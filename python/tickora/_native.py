"""Where the libraries are, and the decoding library's structures as ctypes
structures and numpy dtypes, at the offsets tickora_decode.h states."""

import ctypes
import os
import re
from pathlib import Path

import numpy as np

LAYOUTS = {"fo": 0, "cm": 1, "auto": 2}
LAYOUT_NAMES = {0: "fo", 1: "cm"}


def _checkout():
    """The checkout the package was installed from (or runs in), and the
    library version its public header stated then (None: read it now)."""
    try:
        from . import _checkout as built
    except ImportError:
        return Path(__file__).resolve().parents[2], None
    return Path(built.CHECKOUT), getattr(built, "VERSION", None)


def library_dir():
    """TICKORA_LIB_DIR, else the build/linux/ of the checkout the package
    was installed from (or runs in)."""
    given = os.environ.get("TICKORA_LIB_DIR")
    if given:
        return Path(given)
    return _checkout()[0] / "build" / "linux"


def header_version(header):
    """TICKORA_VERSION as the public header `header` defines it."""
    match = re.search(r"^#define TICKORA_VERSION ([0-9]+)$", Path(header).read_text(), re.M)
    if not match:
        raise OSError(f"{header}: no TICKORA_VERSION")
    return match.group(1)


def library_version():
    """The libraries' version (what getVersion returns), as text. The
    decoding library does not state it, and loading a profile library to
    ask would create a tickora.log: it is the public header's, as the
    package was built from it (or as the checkout it runs in has it)."""
    checkout, version = _checkout()
    return version or header_version(checkout / "include" / "tickora" / "tickora.h")


def decode_library_path():
    return library_dir() / "libtickora_decode.so"


def profile_library_path(profile):
    return library_dir() / profile / "libtickora.so"


# ---- numpy dtypes of the records ----------------------------------------

def _dtype(fields, itemsize):
    names, formats, offsets = zip(*fields)
    return np.dtype({"names": list(names), "formats": list(formats), "offsets": list(offsets),
                     "itemsize": itemsize})


def _depth_fields(base):
    # Depth entry k at base + 12 k: quantity, price, orders (flag left out).
    fields = []
    for side, first in (("buy", 0), ("sell", 5)):
        for level in range(1, 6):
            at = base + 12 * (first + level - 1)
            fields += [(f"{side}{level}_price", "<i4", at + 4), (f"{side}{level}_qty", "<i4", at),
                       (f"{side}{level}_orders", "<i2", at + 8)]
    return fields


MBP_DTYPE = _dtype([
    ("packet", "<u8", 0), ("time_us", "<i8", 8), ("token", "<i4", 16), ("book_type", "<i2", 20),
    ("trading_status", "<i2", 22), ("volume", "<i4", 24), ("ltp", "<i4", 28), ("ltq", "<i4", 32),
    ("close", "<i4", 36), ("open", "<i4", 40), ("high", "<i4", 44), ("low", "<i4", 48),
    ("indicator", "i1", 52),
] + _depth_fields(56) + [("total_buy_qty", "<f8", 176), ("total_sell_qty", "<f8", 184)], 192)

TICKER_DTYPE = _dtype([
    ("packet", "<u8", 0), ("time_us", "<i8", 8), ("token", "<i4", 16), ("market_type", "<u2", 20),
    ("fill_price", "<i4", 24), ("fill_volume", "<i4", 28), ("oi", "<i4", 32),
    ("day_hi_oi", "<i4", 36), ("day_lo_oi", "<i4", 40)], 48)

SPOT_DTYPE = _dtype([("packet", "<u8", 0), ("time_us", "<i8", 8), ("name", "S23", 16),
                     ("spot_price", "<i4", 40)], 48)

RECORD_DTYPES = {"mbp": MBP_DTYPE, "ticker": TICKER_DTYPE, "spot": SPOT_DTYPE}

# A capture's datagram as tkd_capture_next_datagrams hands it out: its
# payload is `size` bytes at `offset` in the byte area given with it.
DATAGRAM_DTYPE = _dtype([
    ("time_us", "<i8", 0), ("frame", "<u8", 8), ("offset", "<u4", 16), ("size", "<u4", 20),
    ("source", "<u4", 24), ("destination", "<u4", 28), ("source_port", "<u2", 32),
    ("destination_port", "<u2", 34)], 40)
# The largest UDP payload over IPv4 (TKD_DATAGRAM_MAX_BYTES).
DATAGRAM_MAX_BYTES = 65507


# ---- ctypes structures ----------------------------------------------------

FAULT_NAMES = ("too_short", "blocks_beyond_packet", "bad_streams", "short_messages",
               "records_missing", "extra_bytes")


class Faults(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint64) for n in FAULT_NAMES]


class Batch(ctypes.Structure):
    _fields_ = [("mbp", ctypes.c_void_p), ("ticker", ctypes.c_void_p), ("spot", ctypes.c_void_p),
                ("messages", ctypes.c_void_p), ("packets", ctypes.c_void_p)] + [
        (f"{kind}_{what}", ctypes.c_uint32)
        for what in ("capacity", "count") for kind in ("mbp", "ticker", "spot", "message", "packet")]


class CaptureOptions(ctypes.Structure):
    _fields_ = [("layout", ctypes.c_int32), ("port", ctypes.c_int32), ("group", ctypes.c_char_p),
                ("packet_limit", ctypes.c_uint64)]


class CaptureStatus(ctypes.Structure):
    _fields_ = [("packets", ctypes.c_uint64), ("malformed", ctypes.c_uint64), ("faults", Faults),
                ("not_udp", ctypes.c_uint64), ("truncated", ctypes.c_uint64),
                ("other_group", ctypes.c_uint64), ("bytes_read", ctypes.c_uint64),
                ("file_size", ctypes.c_uint64), ("layout", ctypes.c_int32),
                ("auto_picked", ctypes.c_int32), ("auto_packets", ctypes.c_uint32),
                ("cut_short", ctypes.c_int32), ("link_type", ctypes.c_int32),
                ("link_read", ctypes.c_int32), ("reserved", ctypes.c_uint64 * 4)]


class LiveSource(ctypes.Structure):
    _fields_ = [("group", ctypes.c_char_p), ("port", ctypes.c_int32)]


class LiveOptions(ctypes.Structure):
    _fields_ = [("sources", ctypes.POINTER(LiveSource)), ("source_count", ctypes.c_uint32),
                ("layout", ctypes.c_int32), ("interface_address", ctypes.c_char_p),
                ("receive_buffer", ctypes.c_uint64)]


class LiveStatus(ctypes.Structure):
    _fields_ = [("datagrams", ctypes.c_uint64), ("dropped", ctypes.c_uint64),
                ("malformed", ctypes.c_uint64), ("faults", Faults), ("layout", ctypes.c_int32),
                ("auto_picked", ctypes.c_int32), ("receive_buffer", ctypes.c_uint64),
                ("receive_buffer_capped", ctypes.c_int32), ("pending", ctypes.c_uint32),
                ("reserved", ctypes.c_uint64 * 4)]


_decode = None


def decode_library():
    """The decoding library, bound once, its layouts checked against ours."""
    global _decode
    if _decode is not None:
        return _decode
    path = decode_library_path()
    if not path.exists():
        raise OSError(f"{path}: the decoding library is not there (build the linux preset, or set "
                      "TICKORA_LIB_DIR to a folder holding libtickora_decode.so)")
    lib = ctypes.CDLL(str(path))
    c = ctypes
    lib.tkd_version.restype = c.c_int32
    lib.tkd_version.argtypes = []
    lib.tkd_struct_size.restype = c.c_uint32
    lib.tkd_struct_size.argtypes = [c.c_char_p]
    lib.tkd_decode_packet.restype = c.c_int32
    lib.tkd_decode_packet.argtypes = [c.c_char_p, c.c_uint32, c.c_int32, c.c_uint64, c.c_int64,
                                      c.c_void_p, c.POINTER(Batch), c.POINTER(Faults)]
    lib.tkd_capture_open.restype = c.c_void_p
    lib.tkd_capture_open.argtypes = [c.c_char_p, c.POINTER(CaptureOptions), c.c_char_p,
                                     c.c_uint32]
    lib.tkd_capture_next.restype = c.c_int32
    lib.tkd_capture_next.argtypes = [c.c_void_p, c.POINTER(Batch)]
    lib.tkd_capture_next_datagrams.restype = c.c_int32
    lib.tkd_capture_next_datagrams.argtypes = [c.c_void_p, c.c_void_p, c.c_uint32, c.c_void_p,
                                               c.c_uint32]
    lib.tkd_capture_get_status.restype = None
    lib.tkd_capture_get_status.argtypes = [c.c_void_p, c.POINTER(CaptureStatus)]
    lib.tkd_capture_close.restype = None
    lib.tkd_capture_close.argtypes = [c.c_void_p]
    lib.tkd_live_open.restype = c.c_void_p
    lib.tkd_live_open.argtypes = [c.POINTER(LiveOptions), c.c_char_p, c.c_uint32]
    lib.tkd_live_next.restype = c.c_int32
    lib.tkd_live_next.argtypes = [c.c_void_p, c.POINTER(Batch), c.c_int32]
    lib.tkd_live_get_status.restype = None
    lib.tkd_live_get_status.argtypes = [c.c_void_p, c.POINTER(LiveStatus)]
    lib.tkd_live_close.restype = None
    lib.tkd_live_close.argtypes = [c.c_void_p]
    ours = {"mbp": MBP_DTYPE.itemsize, "ticker": TICKER_DTYPE.itemsize,
            "spot": SPOT_DTYPE.itemsize, "faults": ctypes.sizeof(Faults),
            "batch": ctypes.sizeof(Batch), "capture_status": ctypes.sizeof(CaptureStatus),
            "datagram": DATAGRAM_DTYPE.itemsize,
            "live_status": ctypes.sizeof(LiveStatus)}
    for name, size in ours.items():
        theirs = lib.tkd_struct_size(name.encode())
        if theirs != size:
            raise OSError(f"{path}: its {name} structure is {theirs} bytes, this package reads "
                          f"{size}: a library and a package of different versions")
    _decode = lib
    return lib


class RecordArrays:
    """Record arrays of each kind that the decoding library fills, batch
    after batch, allocated once: room for `records` of each kind besides
    what one packet may need at most."""

    _LEAST = (("mbp", "DECODE_PACKET_MAX_MBP"), ("ticker", "DECODE_PACKET_MAX_TICKER"),
              ("spot", "DECODE_PACKET_MAX_SPOT"))

    def __init__(self, records=0):
        from . import sizes
        self.arrays = {k: np.empty(records + getattr(sizes, m), RECORD_DTYPES[k])
                       for k, m in self._LEAST}
        self.batch = Batch()
        b = self.batch
        for kind, array in self.arrays.items():
            setattr(b, kind, array.ctypes.data)
            setattr(b, f"{kind}_capacity", len(array))

    def reset(self):
        b = self.batch
        b.mbp_count = b.ticker_count = b.spot_count = b.message_count = b.packet_count = 0

    def records(self):
        """Views of the records the last batch holds, by kind."""
        b = self.batch
        return {k: a[:getattr(b, f"{k}_count")] for k, a in self.arrays.items()}
