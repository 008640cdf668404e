"""packets: a capture's broadcast packets as they were sent, one UDP
datagram at a time, to hand to a profile library's readers.

The decoding library reads captures into records but does not hand out
the datagrams themselves, so they are read here, by the rules it reads
them by: pcap (microsecond or nanosecond times, either byte order) and
pcapng files, gzip-compressed or not, with Ethernet (VLAN tags included),
Linux cooked (v1, v2) or raw IPv4 frames. Each UDP datagram over IPv4 is
one packet; other protocols, IP fragments, frames cut by their capture
length and frames whose IP and UDP lengths do not agree are passed over."""

import gzip
import io
import os
import socket
import struct
import sys
import typing
import zlib

from .capture import GZIP_MAGIC, Unread, capture_error, warn_cut_short


class Packet(typing.NamedTuple):
    """One datagram's payload and the time it was captured: seconds since
    the epoch, UTC."""
    data: bytes
    time: float


# pcap's magic numbers: byte order and the seconds of a time's fraction.
_PCAP_MAGIC = {b"\xd4\xc3\xb2\xa1": ("<", 1e-6), b"\xa1\xb2\xc3\xd4": (">", 1e-6),
               b"\x4d\x3c\xb2\xa1": ("<", 1e-9), b"\xa1\xb2\x3c\x4d": (">", 1e-9)}
_PCAPNG = b"\x0a\x0d\x0d\x0a"
# The link types read: Ethernet, Linux cooked v1 and v2, raw IP, IPv4.
_ETHERNET, _COOKED, _COOKED2, _RAW, _IPV4 = 1, 113, 276, 101, 228
_LINK_TYPES = (_ETHERNET, _COOKED, _COOKED2, _RAW, _IPV4)
# The largest record libpcap reads whatever the snapshot length says, and
# the largest pcapng block.
_MAX_RECORD = 262144
_MAX_BLOCK = 16 << 20


class _CutShort(Exception):
    """The capture ends inside a record or holds one that cannot be read."""


class _Reader:
    """A binary stream read in exact amounts."""

    def __init__(self, stream):
        self.stream = stream

    def next(self, n):
        """The next n bytes; b"" at the stream's end, _CutShort short of n."""
        data = b""
        while len(data) < n:
            more = self.stream.read(n - len(data))
            if not more:
                if data:
                    raise _CutShort
                break
            data += more
        return data

    def read(self, n):
        """The next n bytes, which must be there."""
        data = self.next(n)
        if len(data) < n:
            raise _CutShort
        return data


def _ipv4_datagram(ip, group, port):
    """The UDP payload of an IPv4 packet to `group`:`port` (when asked),
    None when the frame is passed over."""
    if len(ip) < 20 or ip[0] >> 4 != 4:
        return None
    header = (ip[0] & 15) * 4
    total, fragment, protocol = struct.unpack_from(">H2xHxB", ip, 2)
    if header < 20 or total < header + 8 or total > len(ip) or protocol != 17:
        return None
    if fragment & 0x3FFF:  # more fragments, or an offset
        return None
    if group is not None and ip[16:20] != group:
        return None
    to_port, length = struct.unpack_from(">2xHH", ip, header)
    if length != total - header or (port and to_port != port):
        return None
    return bytes(ip[header + 8: total])


def _ip_of(frame, link):
    """The IPv4 part of a frame, None for another protocol."""
    if link in (_RAW, _IPV4):
        return frame
    if link == _ETHERNET:
        at, kind = 14, frame[12:14]
        while kind in (b"\x81\x00", b"\x88\xa8") and len(frame) >= at + 4:
            kind, at = frame[at + 2: at + 4], at + 4
    elif link == _COOKED:
        at, kind = 16, frame[14:16]
    else:
        at, kind = 20, frame[0:2]
    return frame[at:] if kind == b"\x08\x00" and len(frame) > at else None


def _pcap_frames(reader, magic):
    """The frames of a pcap file, its file header read first."""
    order, unit = _PCAP_MAGIC[magic]
    (link,) = struct.unpack(order + "16xI", reader.read(20))
    link = _known_link(link & 0xFFFF)
    record = struct.Struct(order + "IIII")

    def frames():
        while head := reader.next(16):
            seconds, fraction, caplen, _ = record.unpack(head)
            if caplen > _MAX_RECORD:
                raise _CutShort
            yield reader.read(caplen), link, seconds + fraction * unit
    return frames()


def _known_link(link):
    if link not in _LINK_TYPES:
        raise ValueError(f"frames of link type {link}, which are not read")
    return link


_PCAPNG_ORDER = {b"\x4d\x3c\x2b\x1a": "<", b"\x1a\x2b\x3c\x4d": ">"}


def _pcapng_section(reader):
    """A section header's byte order, its block type read already."""
    size, magic = reader.read(4), reader.read(4)
    order = _PCAPNG_ORDER.get(magic)
    if order is None:
        raise ValueError("not a capture that can be read (a pcapng section of no byte order)")
    (size,) = struct.unpack(order + "I", size)
    if size < 28 or size % 4:
        raise _CutShort
    reader.read(size - 12)
    return order


def _pcapng_frames(reader):
    """The frames of a pcapng file, its first section header read first."""
    order = _pcapng_section(reader)

    def frames():
        nonlocal order
        interfaces = []  # (link type, seconds per time unit)
        while block_type := reader.next(4):
            if block_type == _PCAPNG:
                order, interfaces = _pcapng_section(reader), []
                continue
            (kind,), (size,) = struct.unpack(order + "I", block_type), struct.unpack(
                order + "I", reader.read(4))
            if size < 12 or size % 4 or size > _MAX_BLOCK:
                raise _CutShort
            body = reader.read(size - 8)[:-4]  # without the size repeated at its end
            if kind == 1:  # an interface
                (link,) = struct.unpack_from(order + "H", body)
                interfaces.append((_known_link(link), _resolution(body[8:], order)))
            elif kind in (2, 6):  # the older packet block, an enhanced packet
                number, high, low, caplen = struct.unpack_from(
                    order + ("IIII" if kind == 6 else "H2xIII"), body)
                if number >= len(interfaces) or 20 + caplen > len(body):
                    raise _CutShort
                link, unit = interfaces[number]
                yield body[20: 20 + caplen], link, ((high << 32) | low) * unit
            elif kind == 3 and interfaces:  # a simple packet: no time
                (length,) = struct.unpack_from(order + "I", body)
                yield body[4: 4 + length], interfaces[0][0], 0.0
    return frames()


def _resolution(options, order):
    """Seconds per time unit from an interface's options (if_tsresol)."""
    at = 0
    while at + 4 <= len(options):
        code, length = struct.unpack_from(order + "HH", options, at)
        if code == 0:
            break
        if code == 9 and length >= 1:
            value = options[at + 4]
            return 2.0 ** -(value & 0x7F) if value & 0x80 else 10.0 ** -value
        at += 4 + (length + 3) // 4 * 4
    return 1e-6


def _frames(stream):
    """(frame, link type, time) of every record of a capture, its headers
    read first."""
    reader = _Reader(stream)
    magic = reader.read(4)
    if magic[:2] == GZIP_MAGIC:
        reader = _Reader(gzip.GzipFile(fileobj=Unread(magic, stream), mode="rb"))
        magic = reader.read(4)
    if magic in _PCAP_MAGIC:
        return _pcap_frames(reader, magic)
    if magic == _PCAPNG:
        return _pcapng_frames(reader)
    raise ValueError("not a capture that can be read (neither pcap nor pcapng)")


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
        address = socket.inet_pton(socket.AF_INET, group) if group else None
    except OSError:
        raise ValueError(f"group must be an IPv4 address, not {group!r}") from None
    owned = False
    if isinstance(source, (str, bytes, os.PathLike)):
        path = os.fsdecode(source)
        if path == "-":
            stream = sys.stdin.buffer
        else:
            try:
                stream, owned = open(path, "rb"), True
            except OSError as e:
                raise capture_error(f"{path}: {e.strerror}", path) from None
    else:
        if isinstance(source, io.TextIOBase) or not hasattr(source, "read"):
            raise TypeError("packets needs a path, \"-\" or a binary file object")
        stream, path = source, getattr(source, "name", None)
        path = path if isinstance(path, str) else "<file object>"
    try:
        frames = _frames(stream)
    except (ValueError, _CutShort, OSError) as e:
        if owned:
            stream.close()
        reason = str(e) if isinstance(e, ValueError) else "not a capture that can be read"
        raise capture_error(f"{path}: {reason}") from None
    return _datagrams(stream, owned, path, frames, address, int(port or 0), int(limit or 0))


def _datagrams(stream, owned, path, frames, group, port, limit):
    count = 0
    try:
        for frame, link, time in frames:
            if limit and count >= limit:
                return
            ip = _ip_of(frame, link)
            data = None if ip is None else _ipv4_datagram(ip, group, port)
            if data is not None:
                count += 1
                yield Packet(data, time)
    except (_CutShort, ValueError, EOFError, gzip.BadGzipFile, zlib.error):
        warn_cut_short(path, stacklevel=2)
    finally:
        if owned:
            stream.close()
