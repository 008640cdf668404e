"""pcap files of UDP datagrams written by hand, for captures the tool does
not make: odd frames, malformed packets, files cut short."""
import struct


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def frame(payload, group="239.1.2.3", port=62625):
    src, dst = bytes([192, 0, 2, 1]), bytes(int(x) for x in group.split("."))
    udp = struct.pack("!HHHH", 5000, port, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0x4000, 1, 17, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:]
    return b"\x01\x00\x5e\x01\x02\x03" + b"\x02\x00\x00\x00\x00\x01" + b"\x08\x00" + ip + udp


def write(path, payloads, start=1700000000.0, step=0.5):
    out = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1)]
    for i, p in enumerate(payloads):
        f = frame(p)
        t = start + i * step
        out.append(struct.pack("<IIII", int(t), round((t % 1) * 1e6), len(f), len(f)) + f)
    data = b"".join(out)
    with open(path, "wb") as file:
        file.write(data)
    return data
