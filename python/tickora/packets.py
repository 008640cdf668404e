"""packets: a capture's broadcast packets as they were sent, one UDP
datagram at a time, to hand to a profile library's readers.

The decoding library reads the capture, as it does for read_capture, and
hands its datagrams out in batches (tkd_capture_next_datagrams): every file
and frame format it reads, and the same frames passed over."""

import contextlib
import ctypes
import io
import os
import socket
import typing

import numpy as np

from . import _native
from .capture import capture_error, capture_path, warn_cut_short

# Datagrams asked for in the first batch, doubled batch after batch up to
# the most: a few packets of a slow pipe are handed on as they come, a
# large file in few calls.
_FIRST_BATCH, _MOST_BATCH = 16, 4096
# Room for the payloads of a batch; never less than the largest datagram,
# so that every datagram fits an empty area.
_BATCH_BYTES = max(4 << 20, _native.DATAGRAM_MAX_BYTES)


class Packet(typing.NamedTuple):
    """One datagram's payload and the time it was captured: seconds since
    the epoch, UTC."""
    data: bytes
    time: float


def packets(source, group=None, port=0, limit=0):
    """Yields a capture's datagrams as Packets (data, time): the bytes a
    profile library's readers take (`tickora.Library(...).GetLTP(data)`)
    and the time they were captured, seconds since the epoch, UTC.

    source: a path, "-" (standard input) or a binary file object, read
    from where it stands. group, port: only datagrams to them. limit: only
    the first packets. The capture is opened here: a file that is no
    capture raises CaptureError (an OSError) naming it; a capture cut short
    ends with a CutShortWarning after everything before the cut."""
    try:
        if group:
            socket.inet_pton(socket.AF_INET, group)
    except OSError:
        raise ValueError(f"group must be an IPv4 address, not {group!r}") from None
    if isinstance(source, (str, bytes, os.PathLike)):
        path = os.fsdecode(source)
        if path != "-":
            # The system's own words for a file that cannot be opened.
            try:
                open(path, "rb").close()
            except OSError as e:
                raise capture_error(f"{path}: {e.strerror}", path) from None
    elif isinstance(source, io.TextIOBase) or not hasattr(source, "read"):
        raise TypeError("packets needs a path, \"-\" or a binary file object")
    return _Packets(source, group, int(port or 0), int(limit or 0))


class _Packets:
    """The iterator packets() returns: the capture open in the decoding
    library, closed at its end, when closed, or when dropped."""

    def __init__(self, source, group, port, limit):
        self._lib = _native.decode_library()
        self._handle = None
        self._stack = contextlib.ExitStack()
        try:
            path, self._shown = self._stack.enter_context(capture_path(source))
            options = _native.CaptureOptions(_native.LAYOUTS["fo"], port,
                                             group.encode() if group else None, limit)
            error = ctypes.create_string_buffer(1024)
            self._handle = self._lib.tkd_capture_open(os.fsencode(path), ctypes.byref(options),
                                                      error, len(error))
            if not self._handle:
                message = error.value.decode("utf-8", "replace").replace(path, self._shown)
                raise capture_error(message, path if path == self._shown else None)
            status = self._status()
            if not status.link_read:
                raise capture_error(f"{self._shown}: frames of link type {status.link_type}, "
                                    "which are not read")
        except BaseException:
            self.close()
            raise
        self._records = np.empty(_MOST_BATCH, _native.DATAGRAM_DTYPE)
        self._area = np.empty(_BATCH_BYTES, np.uint8)
        self._asked = _FIRST_BATCH
        self._batch, self._at = [], 0

    def __iter__(self):
        return self

    def __next__(self):
        while self._at >= len(self._batch):
            if self._handle is None or not self._fill():
                raise StopIteration
        offset, size, time_us = self._batch[self._at]
        self._at += 1
        seconds, micros = divmod(time_us, 1_000_000)
        return Packet(self._bytes[offset: offset + size], seconds + micros * 1e-6)

    def _status(self):
        status = _native.CaptureStatus()
        self._lib.tkd_capture_get_status(self._handle, ctypes.byref(status))
        return status

    def _fill(self):
        """The next batch; False at the end of the capture."""
        n = self._lib.tkd_capture_next_datagrams(
            self._handle, self._records.ctypes.data, self._asked, self._area.ctypes.data,
            len(self._area))
        if n <= 0:
            cut_short = n == 0 and self._status().cut_short
            self.close()
            if n < 0:
                raise RuntimeError(f"{self._shown}: the decoding library refused a batch ({n})")
            if cut_short:
                # Shown at the caller of next(): _fill, __next__, the caller.
                warn_cut_short(self._shown, stacklevel=3)
            return False
        records = self._records[:n]
        used = int(records["offset"][-1]) + int(records["size"][-1])
        self._bytes = self._area[:used].tobytes()
        self._batch = list(zip(records["offset"].tolist(), records["size"].tolist(),
                               records["time_us"].tolist()))
        self._at = 0
        self._asked = min(2 * self._asked, _MOST_BATCH)
        return True

    def close(self):
        """Closes the capture; iterating then ends. What a file object
        raised while it was read is raised here."""
        handle, self._handle = self._handle, None
        self._batch, self._at = [], 0
        if handle:
            self._lib.tkd_capture_close(handle)
        self._stack.close()

    def __del__(self):
        with contextlib.suppress(Exception):
            self.close()
