"""Library: every export of one profile library as a typed method.

    lib = tickora.Library("full")          # or a path to a libtickora.so
    lib.setPrintDebug(0)
    rows = lib.GetLTP(packet)              # a structured array: token, ltp
    with lib.console() as out:             # the library's console lines
        lib.GetMBP(packet)
    print(out.text)

Buffers of the capacities tickora.h states are allocated once per Library
and reused; results are numpy structured arrays or small dataclasses. The
raw ctypes functions, with their argument types set, are in `lib.raw`.
"""

import contextlib
import ctypes
import dataclasses
import errno
import os
import sys
import tempfile
import threading
import warnings
from pathlib import Path

import numpy as np

from . import _native, sizes
from .exports import EXPORTS, PROFILES, method_name

_libc = ctypes.CDLL(None)
_libc.fflush.argtypes = [ctypes.c_void_p]
# Gives the calling thread a current directory of its own (Linux).
_unshare = getattr(_libc, "unshare", None)


class ProfileError(AttributeError):
    """An export the loaded profile does not carry."""


@dataclasses.dataclass
class TkTable:
    """ProcessMBP's result (a size, not a count) and the elements filled."""
    result: int
    records: np.ndarray


@dataclasses.dataclass
class DepthTable:
    """GetMBP / GetMBPEQ: the value columns and indicator of each row, and
    the ten depth entries (0-4 buy side, 5-9 sell side, best first)."""
    rows: np.ndarray
    depth_qty: np.ndarray
    depth_price: np.ndarray


@dataclasses.dataclass
class TickerImage:
    """GetTickerAndMarket: the last matching message's header and records."""
    result: int
    header_long: int
    tr_code: int
    header_code: int
    message_length: int
    records: np.ndarray


@dataclasses.dataclass
class CodeList:
    """GetTrCodesNew: the block count and the codes found, in walk order
    (None for a message whose code was 0), and the text itself."""
    result: int
    blocks: int
    codes: list
    text: str


@dataclasses.dataclass
class SpotPrices:
    """ReadSpotPrice: (NAME, price) per spot-price record, and the text."""
    result: int
    prices: list
    text: str


@dataclasses.dataclass
class Received:
    """recvData: its result and the packet buffer's bytes."""
    result: int
    packet: bytes


class ConsoleText:
    """What the library printed on standard output inside `console()`."""
    bytes = b""

    @property
    def text(self):
        return self.bytes.decode("latin-1")


def _dt(fields, itemsize=None):
    names, formats, offsets = zip(*fields)
    layout = {"names": list(names), "formats": list(formats), "offsets": list(offsets)}
    if itemsize:
        layout["itemsize"] = itemsize
    return np.dtype(layout)


# TKTABLE elements, every 214 bytes; the last field runs two bytes into the
# next element, so an element reads 216 bytes.
TKTABLE_DTYPE = _dt([
    ("tr_code", "<i2", 2), ("token", "<i4", 4), ("book_type", "<i2", 8),
    ("trading_status", "<i2", 10), ("volume", "<i4", 12), ("ltp", "<i4", 16),
    ("indicator", "S1", 20), ("aux_long1", "<i4", 22), ("ltq", "<i4", 26),
    ("aux_long2", "<i4", 30), ("aux_long3", "<i4", 34), ("aux_short1", "<i2", 38),
    ("aux_short2", "<i2", 40), ("aux_short3", "<i2", 42), ("aux_long4", "<i4", 44),
    ("aux_long5", "<i4", 48), ("aux_long6", "<i4", 52), ("aux_long7", "<i4", 56),
    ("aux_short4", "<i2", 180), ("aux_short5", "<i2", 182), ("close", "<i4", 200),
    ("open", "<i4", 204), ("high", "<i4", 208), ("low", "<i4", 212)], 216)
# Depth entries at byte 60, 12 bytes each: quantity, price, orders, flag.
_DEPTH_ENTRY = np.dtype([("qty", "<i4"), ("price", "<i4"), ("orders", "<i2"), ("flag", "<i2")])
# An element as ProcessMBP's result gives it: its fields, then the depth
# entries' fields as arrays of ten.
TKTABLE_RECORD = np.dtype([(n, TKTABLE_DTYPE.fields[n][0]) for n in TKTABLE_DTYPE.names] +
                          [(f"depth_{f}", _DEPTH_ENTRY.fields[f][0], 10) for f in _DEPTH_ENTRY.names])

TICKER_IMAGE_DTYPE = _dt([("token", "<i4", 0), ("market_type", "<u2", 4), ("fill_price", "<i4", 6),
                          ("fill_volume", "<i4", 10), ("oi", "<i4", 14), ("day_hi_oi", "<i4", 18),
                          ("day_lo_oi", "<i4", 22)], 26)

# Column tables: names of the columns by reader (and version).
_COLUMNS = {
    "GetLTP": ["token", "ltp"], "GetLTPEQ": ["token", "ltp"], "GetLTP2": ["token", "ltp"],
    "GetLtpLtqVtt": ["token", "ltp", "ltq", "volume"],
    "GetBuySell": ["token", "ltp", "buy_price", "sell_price", "buy_qty", "sell_qty"],
    "GetBuySellEQ": ["token", "ltp", "buy_price", "sell_price", "close"],
    "GetIvAnalysis": ["token", "ltp", "ltq", "buy_price", "sell_price", "volume"],
    "GetIvAnalysisEQ": ["token", "ltp", "ltq", "buy_price", "sell_price", "volume"],
}
_OLDER_COLUMNS = 4  # the older GetBuySell and GetBuySellEQ: the first four

_DEPTH_VALUES = ["token", "volume", "ltp", "aux_long1", "ltq", "aux_long2", "close", "open",
                 "high", "low"]
_DEPTH_VALUES_OLDER = [c for c in _DEPTH_VALUES if c != "aux_long2"]

_TICKER_TABLE = [("token", "<i4", 0), ("market_type", "<u2", 120), ("fill_price", "<i4", 180),
                 ("fill_volume", "<i4", 300), ("oi", "<i4", 420), ("day_hi_oi", "<i4", 540),
                 ("day_lo_oi", "<i4", 660)]
_TICKER_TABLE_CM = [("token", "<u2", 0), ("market_type", "<u2", 60), ("fill_price", "<i4", 120),
                    ("fill_volume", "<i4", 240), ("extra", "<i4", 360)]


def _structured(columns):
    """Rows from equally long column arrays, as one structured array."""
    out = np.empty(len(columns[0][1]) if columns else 0,
                   [(name, values.dtype) for name, values in columns])
    for name, values in columns:
        out[name] = values
    return out


_CLONE_FS = 0x200
_RTLD_NOLOAD = 4
_chdir_lock = threading.Lock()


def _load_in(path, folder):
    """The library at `path` loaded with `folder` as the current directory
    (None: the process's), where its static initialisation creates its
    log. On Linux the loading thread gets a current directory of its own
    (unshare(CLONE_FS)), so other threads never see the change; where
    that is refused, the process changes directory around the load, under a
    lock, and changes back even when the load fails."""
    if folder is None:
        return ctypes.CDLL(path)
    folder = os.fspath(folder)
    if not os.path.isdir(folder):
        raise FileNotFoundError(errno.ENOENT, "no such folder for the library's log", folder)
    done = {}

    def load():
        try:
            if _unshare is not None and _unshare(_CLONE_FS) == 0:
                os.chdir(folder)
                done["lib"] = ctypes.CDLL(path)
        except BaseException as e:  # raised in the caller's thread
            done["error"] = e

    loader = threading.Thread(target=load, name="tickora library load")
    loader.start()
    loader.join()
    if "error" in done:
        raise done["error"]
    if "lib" in done:
        return done["lib"]
    with _chdir_lock:
        here = os.getcwd()
        os.chdir(folder)
        try:
            return ctypes.CDLL(path)
        finally:
            os.chdir(here)


def _loaded(path):
    """Whether the process has loaded the library at `path` already."""
    try:
        ctypes.CDLL(path, mode=_RTLD_NOLOAD)
    except OSError:
        return False
    return True


class Library:
    """One profile library: Library("full") finds it under the library
    folder (TICKORA_LIB_DIR, else the checkout's build/linux/); a path
    loads that file, its profile taken from its folder's name.

    Loading a profile library creates, or empties, the file tickora.log in
    the current directory: its log, open until the process ends (hosts
    rely on this). log_dir names another folder for it: the library is
    then loaded with that folder as the current directory, which is
    changed for the loading thread alone (on Linux; elsewhere for the
    process, around the load). A library is loaded once per process: a
    second Library of the same file shares the first one's log, wherever
    that is (a warning says so when log_dir asks for another folder). The
    dated files some exports write when called (trace files, the ticker
    log) go to the current directory of that moment.

    Prices in its tables are integers as sent: hundredths of the currency
    unit in this broadcast."""

    def __init__(self, profile_or_path="full", log_dir=None):
        given = str(profile_or_path)
        if given in PROFILES:
            self.profile, path = given, _native.profile_library_path(given)
        else:
            path = Path(given)
            self.profile = path.parent.name if path.parent.name in PROFILES else None
        if not Path(path).exists():
            raise OSError(f"{path}: no such library")
        self.path = str(path)
        if log_dir is not None and _loaded(self.path):
            warnings.warn(f"{self.path} is loaded in this process already: its log stays where "
                          "the first load put it, not in log_dir", stacklevel=2)
        self._lib = _load_in(self.path, log_dir)
        self.raw = {}
        self._versions = {}
        for export, (symbol, argtypes, restype, versions) in EXPORTS.items():
            if self.profile is not None and self.profile not in versions:
                continue
            try:
                if argtypes is None:  # data
                    self.raw[export] = restype.in_dll(self._lib, symbol)
                    continue
                function = getattr(self._lib, symbol)
            except (AttributeError, ValueError):
                continue
            function.argtypes, function.restype = argtypes, restype
            self.raw[export] = function
            self._versions[export] = versions.get(self.profile, "yes")
        self._packet = ctypes.create_string_buffer(sizes.PACKET_CAPACITY)
        self._packet_used = 0
        self._scratch = ctypes.create_string_buffer(sizes.SCRATCH_CAPACITY)
        self._areas = {}

    def __repr__(self):
        return f"Library({self.profile or self.path!r})"

    def __getattribute__(self, name):
        # An export of the table that this library does not carry.
        value = object.__getattribute__(self, name)
        if name in _EXPORT_METHODS:
            export = _EXPORT_METHODS[name]
            if export not in object.__getattribute__(self, "raw"):
                where = object.__getattribute__(self, "profile")
                raise ProfileError(
                    f"the {where} profile does not export {export}" if where else
                    f"{object.__getattribute__(self, 'path')} does not export {export}")
        return value

    def exports(self):
        """The exports this library carries."""
        return list(self.raw)

    # ---- buffers and console ------------------------------------------

    def _area(self, name, size):
        area = self._areas.get(name)
        if area is None:
            area = self._areas[name] = ctypes.create_string_buffer(size)
        return area

    def _put(self, packet):
        """The packet copied into the library's packet area, the rest of
        what the last one used zeroed."""
        data = bytes(packet)
        if len(data) > sizes.PACKET_CAPACITY:
            raise ValueError(f"a packet of {len(data)} bytes: the packet area holds "
                             f"{sizes.PACKET_CAPACITY}")
        ctypes.memmove(self._packet, data, len(data))
        if self._packet_used > len(data):
            ctypes.memset(ctypes.addressof(self._packet) + len(data), 0,
                          self._packet_used - len(data))
        self._packet_used = len(data)
        return self._packet

    @contextlib.contextmanager
    def console(self):
        """Captures what the library prints on standard output meanwhile:
        `with lib.console() as out: ...`, then `out.text` (or `out.bytes`)."""
        captured = ConsoleText()
        sys.stdout.flush()
        _libc.fflush(None)
        saved = os.dup(1)
        with tempfile.TemporaryFile() as sink:
            os.dup2(sink.fileno(), 1)
            try:
                yield captured
            finally:
                _libc.fflush(None)
                os.dup2(saved, 1)
                os.close(saved)
                sink.seek(0)
                captured.bytes = sink.read()

    # ---- frame -------------------------------------------------------------

    def Ctickora(self):
        """Constructs a Ctickora (an empty class) in a buffer of its own."""
        this = ctypes.create_string_buffer(1)
        self.raw["Ctickora()"](this)
        return this

    def Ctickora_assign(self, this, other):
        """Ctickora::operator=: returns whether it returned `this`."""
        return self.raw["Ctickora::operator="](this, other) == ctypes.addressof(this)

    def fntickora(self):
        return self.raw["fntickora"]()

    @property
    def ntickora(self):
        return self.raw["ntickora"].value

    def AddTwoNos(self, value):
        return self.raw["AddTwoNos"](value)

    def setPrintDebug(self, value):
        return self.raw["setPrintDebug"](value)

    def getVersion(self):
        return self.raw["getVersion"]()

    # ---- market by price -----------------------------------------------

    def _tktable(self, area, result):
        count = int(np.frombuffer(area, "<i2", 1)[0])
        count = max(0, min(count, (len(area) - 2) // sizes.TKTABLE_STRIDE))
        view = np.ndarray((count,), TKTABLE_DTYPE, area, 0, (sizes.TKTABLE_STRIDE,))
        depth = np.ndarray((count, 10), _DEPTH_ENTRY, area, 60, (sizes.TKTABLE_STRIDE, 12))
        records = np.empty(count, TKTABLE_RECORD)
        for name in TKTABLE_DTYPE.names:
            records[name] = view[name]
        for name in _DEPTH_ENTRY.names:
            records[f"depth_{name}"] = depth[name]
        return TkTable(result, records)

    def ProcessMBP(self, packet, filter_tr_code=7208, print_only_token=0):
        """F&O records of the matching messages into TKTABLE elements."""
        return self._process("ProcessMBP", packet, filter_tr_code, print_only_token)

    def ProcessMBP_CM(self, packet, filter_tr_code=7208, print_only_token=0):
        """CM records of the matching messages into TKTABLE elements."""
        return self._process("ProcessMBP_CM", packet, filter_tr_code, print_only_token)

    def _process(self, export, packet, filter_tr_code, print_only_token):
        area = self._area("tktable", sizes.TKTABLE_CAPACITY)
        result = self.raw[export](self._put(packet), self._scratch, filter_tr_code, area,
                                  print_only_token, 0)
        return self._tktable(area, result)

    def _columns(self, table, rows, names):
        values = np.frombuffer(table, "<i4", sizes.TABLE_ROWS * len(names)).reshape(
            len(names), sizes.TABLE_ROWS)
        return _structured([(n, values[c, :rows].copy()) for c, n in enumerate(names)])

    def _column_reader(self, export, packet, filter_tr_code):
        names = _COLUMNS[export]
        if self._versions[export] == "older":
            names = names[:_OLDER_COLUMNS]
        table = self._area(export, 4 * sizes.TABLE_ROWS * 6)
        rows = self.raw[export](self._put(packet), self._scratch, filter_tr_code, 0, 0, table)
        return self._columns(table, rows, names)

    def GetLTP(self, packet, filter_tr_code=7208):
        """F&O records: token, ltp per row."""
        return self._column_reader("GetLTP", packet, filter_tr_code)

    def GetLTPEQ(self, packet, filter_tr_code=7208):
        """CM records: token, ltp per row."""
        return self._column_reader("GetLTPEQ", packet, filter_tr_code)

    def GetLTP2(self, packet, cm=False, filter_tr_code=7208):
        """token, ltp per row, F&O records (cm False) or CM records."""
        fo_table, cm_table = self._area("GetLTP2.fo", 240), self._area("GetLTP2.cm", 240)
        rows = self.raw["GetLTP2"](self._put(packet), self._scratch, filter_tr_code, 0, 0, fo_table,
                                   cm_table, 1 if cm else 0)
        return self._columns(cm_table if cm else fo_table, rows, _COLUMNS["GetLTP2"])

    def GetLtpLtqVtt(self, packet, filter_tr_code=7208):
        """CM records: token, ltp, ltq, volume per row."""
        return self._column_reader("GetLtpLtqVtt", packet, filter_tr_code)

    def GetBuySell(self, packet, filter_tr_code=7208):
        """F&O records: token, ltp, best buy and sell prices (and, but in the
        older version, quantities) per row. Writes its trace file."""
        return self._column_reader("GetBuySell", packet, filter_tr_code)

    def GetBuySellEQ(self, packet, filter_tr_code=7208):
        """CM records: token, ltp, best buy and sell prices (and, but in the
        older version, the closing price) per row."""
        return self._column_reader("GetBuySellEQ", packet, filter_tr_code)

    def GetIvAnalysis(self, packet, filter_tr_code=7208):
        """F&O records: token, ltp, ltq, best buy and sell prices, volume."""
        return self._column_reader("GetIvAnalysis", packet, filter_tr_code)

    def GetIvAnalysisEQ(self, packet, filter_tr_code=7208):
        """CM records: token, ltp, ltq, best buy and sell prices, volume."""
        return self._column_reader("GetIvAnalysisEQ", packet, filter_tr_code)

    def GetMBP(self, packet, filter_tr_code=7208):
        """F&O records into the depth table."""
        return self._depth("GetMBP", packet, filter_tr_code)

    def GetMBPEQ(self, packet, filter_tr_code=7208):
        """CM records into the depth table."""
        return self._depth("GetMBPEQ", packet, filter_tr_code)

    def _depth(self, export, packet, filter_tr_code):
        older = self._versions[export] == "older"
        table = self._area("depth", sizes.DEPTH_TABLE_BYTES)
        rows = self.raw[export](self._put(packet), self._scratch, filter_tr_code, 0, 0, table)
        names = _DEPTH_VALUES_OLDER if older else _DEPTH_VALUES
        values = np.frombuffer(table, "<i4", 30 * len(names)).reshape(len(names), 30)
        block = 30 * len(names)
        elements = np.frombuffer(table, "<i4", block + 600)
        qty = np.array([elements[block + 20 * r: block + 20 * r + 10] for r in range(rows)],
                       "<i4").reshape(rows, 10)
        price = np.array([elements[block + 20 * r + 10: block + 20 * r + 20] for r in range(rows)],
                         "<i4").reshape(rows, 10)
        indicator_at = 4 * (block + 600)
        columns = [(n, values[c, :rows].copy()) for c, n in enumerate(names)]
        if export == "GetMBPEQ" and not older:
            columns = [c for c in columns if c[0] != "aux_long2"]
        columns.append(("indicator", np.frombuffer(table, "S1", rows, indicator_at).copy()))
        if older and export == "GetMBP":
            columns.append(("aux_long2", np.frombuffer(table, "<i4", rows, indicator_at + 30).copy()))
        return DepthTable(_structured(columns), qty, price)

    # ---- ticker ----------------------------------------------------------

    def GetTickerAndMarket(self, packet, filter_tr_code=7202):
        """The last matching ticker message (F&O records) as an image."""
        image = self._area("ticker image", sizes.TICKER_IMAGE_CAPACITY)
        result = self.raw["GetTickerAndMarket"](self._put(packet), self._scratch, filter_tr_code,
                                                0, 0, image)
        n = max(0, min(int(np.frombuffer(image, "<u2", 1, 40)[0]), sizes.TICKER_IMAGE_MAX_RECORDS))
        head = lambda fmt, at: int(np.frombuffer(image, fmt, 1, at)[0])
        return TickerImage(result, head("<i4", 4), head("<i2", 10), head("<u2", 12),
                           head("<u2", 38), np.frombuffer(image, TICKER_IMAGE_DTYPE, n, 42).copy())

    def _ticker_table(self, export, packet, filter_tr_code, log, layout, size):
        table = self._area(export, size)
        rows = self.raw[export](self._put(packet), self._scratch, filter_tr_code, 0, log, table)
        return _structured([(n, np.frombuffer(table, t, rows, at).copy()) for n, t, at in layout])

    def GetTickerAndMarketNew(self, packet, filter_tr_code=7202, log=0):
        """F&O ticker records into the ticker table; log 1 writes the ticker log."""
        return self._ticker_table("GetTickerAndMarketNew", packet, filter_tr_code, log,
                                  _TICKER_TABLE, sizes.TICKER_TABLE_BYTES)

    def GetTickerAndMarketNewCD(self, packet, filter_tr_code=7202, log=0):
        """As GetTickerAndMarketNew, with other console lines and log records."""
        return self._ticker_table("GetTickerAndMarketNewCD", packet, filter_tr_code, log,
                                  _TICKER_TABLE, sizes.TICKER_TABLE_BYTES)

    def GetTickerAndMarketNewCM(self, packet, filter_tr_code=7202, log=0):
        """CM ticker records into the CM ticker table."""
        return self._ticker_table("GetTickerAndMarketNewCM", packet, filter_tr_code, log,
                                  _TICKER_TABLE_CM, sizes.TICKER_TABLE_CM_BYTES)

    def WriteTickerAndMarket(self, packet):
        """Writes the ticker log; returns the records logged."""
        return self.raw["WriteTickerAndMarket"](0, self._put(packet), self._scratch)

    # ---- code lists, spot prices, capture ----------------------------------

    def GetTrCodes(self, packet):
        return self.raw["GetTrCodes"](0, self._put(packet), self._scratch)

    def GetTrCodesNew(self, packet):
        text_area = self._area("code text", sizes.CODE_TEXT_BYTES)
        result = self.raw["GetTrCodesNew"](0, self._put(packet), self._scratch, text_area)
        text = text_area.value.decode("latin-1")
        blocks, codes = 0, []
        for item in text.split(";"):
            if item.startswith("No Of Packets = "):
                blocks = int(item[len("No Of Packets = "):])
            elif item.startswith("Found TRCODE = "):
                codes.append(int(item[len("Found TRCODE = "):]))
            elif item == "TRCODE Was 0":
                codes.append(None)
        return CodeList(result, blocks, codes, text)

    def GetTrCodesLzo(self, packet):
        """Logs the spot-price records; returns how many."""
        return self.raw["GetTrCodesLzo"](self._put(packet), 0)

    def DumpSpotPrice(self, spot_path, packet):
        """Writes the spot-price file; returns the records."""
        return self.raw["DumpSpotPrice"](os.fsencode(spot_path), self._put(packet), 0)

    def ReadSpotPrice(self, packet):
        text_area = self._area("spot text", sizes.SPOT_TEXT_CAPACITY)
        result = self.raw["ReadSpotPrice"](text_area, self._put(packet), 0)
        text = text_area.value.decode("latin-1")
        prices = []
        for entry in text.split(",")[:-1]:
            name, _, price = entry.rpartition("=")
            prices.append((name, int(price)))
        return SpotPrices(result, prices, text)

    def TextAppendTest(self):
        text = self._area("test text", sizes.TEST_TEXT_BYTES)
        self.raw["TextAppendTest"](text)
        return text.value.decode("latin-1")

    def GetTrCodesWithoutLzo(self, packet):
        return self.raw["GetTrCodesWithoutLzo"](self._put(packet), 0)

    # ---- receivers --------------------------------------------------------

    def recvData(self, port, group, mode=0):
        """One packet: mode 1 the library's test packet, mode 0 received live
        (blocks until a datagram arrives)."""
        buffer = self._area("receive", sizes.PACKET_CAPACITY)
        result = self.raw["recvData"](port, group.encode(), buffer, mode)
        return Received(result, buffer.raw)

    def recvData2(self, port, group, mode=1):
        """Test mode: the library's test packet; live: None."""
        at = self.raw["recvData2"](port, group.encode(), mode)
        return ctypes.string_at(at, sizes.TEST_PACKET_BYTES) if at else None

    def RecvDataAndProcessMBP(self, port, group, filter_tr_code=7208, mode=0, print_only_token=0):
        area = self._area("recv tktable", sizes.TKTABLE_STRIDE * sizes.RECV_AND_PROCESS_ELEMENTS + 2)
        result = self.raw["RecvDataAndProcessMBP"](port, group.encode(), filter_tr_code, area, mode,
                                                   print_only_token, 0)
        return self._tktable(area, result)


_EXPORT_METHODS = {method_name(e): e for e in EXPORTS}
