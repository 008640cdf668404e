"""pcap and pcapng files of UDP datagrams written by hand, for captures the
tool does not make: odd frames, malformed packets, files cut short, the
file and frame formats a capture may come in."""
import gzip
import struct


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ip_packet(payload, group="239.1.2.3", port=62625, protocol=17, fragment=0x4000,
              udp_extra=0):
    """An IPv4 packet carrying `payload` in UDP (udp_extra: a UDP length
    that many bytes off the IP one)."""
    src, dst = bytes([192, 0, 2, 1]), bytes(int(x) for x in group.split("."))
    udp = struct.pack("!HHHH", 5000, port, 8 + len(payload) + udp_extra, 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, fragment, 1, protocol, 0, src,
                     dst)
    return ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:] + udp


# Link types: their number and the header put before an IPv4 packet.
LINKS = {
    "ethernet": (1, b"\x01\x00\x5e\x01\x02\x03\x02\x00\x00\x00\x00\x01\x08\x00"),
    "vlan": (1, b"\x01\x00\x5e\x01\x02\x03\x02\x00\x00\x00\x00\x01\x81\x00\x00\x07\x08\x00"),
    "cooked": (113, b"\x00\x00\x00\x01\x00\x06\x02\x00\x00\x00\x00\x01\x00\x00\x08\x00"),
    "cooked2": (276, b"\x08\x00\x00\x00\x00\x00\x00\x02\x00\x01\x00\x06" + bytes(8)),
    "raw": (101, b""),
}


def frame(payload, group="239.1.2.3", port=62625, link="ethernet", **ip):
    return LINKS[link][1] + ip_packet(payload, group, port, **ip)


def capture_bytes(frames, start=1700000000.0, step=0.5, link="ethernet", ng=False, nano=False,
                  big=False):
    """A capture of `frames` (bytes each) at `start`, `step` seconds apart:
    pcap, or pcapng (ng), with microsecond or nanosecond (nano) times, in
    little or big-endian (big) byte order."""
    o = ">" if big else "<"
    number = LINKS[link][0]
    units = 10 ** 9 if nano else 10 ** 6
    times = [round((start + i * step) * units) for i in range(len(frames))]
    if not ng:
        out = [struct.pack(o + "IHHiIII", 0xA1B23C4D if nano else 0xA1B2C3D4, 2, 4, 0, 0, 262144,
                           number)]
        for f, t in zip(frames, times):
            out.append(struct.pack(o + "IIII", t // units, t % units, len(f), len(f)) + f)
        return b"".join(out)

    def block(kind, body):
        body += bytes(-len(body) % 4)
        return struct.pack(o + "II", kind, 12 + len(body)) + body + struct.pack(o + "I",
                                                                               12 + len(body))

    resolution = struct.pack(o + "HHB3x", 9, 1, 9 if nano else 6) + struct.pack(o + "HH", 0, 0)
    out = [block(0x0A0D0D0A, struct.pack(o + "IHHq", 0x1A2B3C4D, 1, 0, -1)),
           block(1, struct.pack(o + "HHI", number, 0, 262144) + resolution)]
    for f, t in zip(frames, times):
        out.append(block(6, struct.pack(o + "IIIII", 0, t >> 32, t & 0xFFFFFFFF, len(f), len(f))
                         + f))
    return b"".join(out)


def write(path, payloads, start=1700000000.0, step=0.5, link="ethernet", gz=False, **formats):
    """Writes a capture of the datagrams `payloads` (see capture_bytes), gzip
    compressed if gz; returns its bytes as written."""
    data = capture_bytes([frame(p, link=link) for p in payloads], start, step, link, **formats)
    if gz:
        data = gzip.compress(data, mtime=0)
    with open(path, "wb") as file:
        file.write(data)
    return data
