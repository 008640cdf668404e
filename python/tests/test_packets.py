"""tickora.packets: a capture's datagrams as the decoding library reads
them, in every file and frame format it reads, fed to a profile library."""
import io
import struct
import subprocess
import sys
import warnings

import pytest

import tickora
import pcap
from test_capture import payloads

START = 1704105000.123456  # 2024-01-01 10:30:00.123456 UTC

FORMATS = {
    "pcap": {}, "pcap, nanoseconds, big-endian": {"nano": True, "big": True},
    "pcapng": {"ng": True},
    "pcapng, nanoseconds, big-endian": {"ng": True, "nano": True, "big": True},
    "VLAN tags": {"link": "vlan"}, "Linux cooked": {"link": "cooked"},
    "Linux cooked v2": {"link": "cooked2", "ng": True}, "raw IPv4": {"link": "raw"},
    "pcap, gzip": {"gz": True}, "pcapng, gzip": {"ng": True, "gz": True},
}


@pytest.fixture(scope="module")
def sent(captures):
    """The datagrams of the F&O sample."""
    return payloads(captures["fo"])[:60]


def as_us(seconds):
    return round(seconds * 1e6)


@pytest.mark.parametrize("name", FORMATS)
def test_every_format_gives_the_datagrams_sent_as_the_library_reads_them(name, sent, tmp_path):
    path = tmp_path / "capture"
    pcap.write(path, sent, start=START, step=0.25, **FORMATS[name])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = list(tickora.packets(path))
    assert [p.data for p in got] == sent
    assert [as_us(p.time) for p in got] == [as_us(START) + 250000 * i for i in range(len(sent))]
    c = tickora.read_capture(path)
    assert c.faults.packets == len(got)
    assert sorted(set(c.mbp.time.astype("int64") // 1000)) == sorted(
        {as_us(p.time) for n, p in enumerate(got, 1) if n in set(c.mbp.packet)})


@pytest.mark.parametrize("layout", ["fo", "cm"])
def test_datagrams_fed_to_a_profile_library_give_the_captures_records(layout, captures, in_tmp):
    lib = tickora.Library("full")
    lib.setPrintDebug(0)
    c = tickora.read_capture(captures[layout])
    reader = lib.GetLTP if layout == "fo" else lib.GetLTPEQ
    fed = 0
    for number, (data, time) in enumerate(tickora.packets(captures[layout]), 1):
        rows = c.mbp[c.mbp.packet == number]
        with lib.console():
            got = reader(data)
        assert got.tolist() == list(zip(rows.token, rows.ltp)), number
        assert (rows.time.astype("int64") // 1000 == as_us(time)).all(), number
        fed += len(rows)
    assert fed == len(c.mbp) > 50


def test_frames_the_library_passes_over_are_passed_over(sent, tmp_path):
    good = [pcap.frame(p) for p in sent[:3]]
    odd = [pcap.frame(sent[0], protocol=6),                    # not UDP
           pcap.frame(sent[0], fragment=0x2000),               # a first fragment
           pcap.frame(sent[0], fragment=0x0010),               # a later fragment
           pcap.frame(sent[0], udp_extra=4),                   # lengths that disagree
           pcap.frame(sent[0])[:60],                           # cut by its capture length
           pcap.frame(sent[0], group="239.9.9.9"),             # to another group
           pcap.LINKS["ethernet"][1][:12] + b"\x86\xdd" + bytes(60)]  # IPv6
    path = tmp_path / "odd.pcap"
    path.write_bytes(pcap.capture_bytes([good[0], *odd, good[1], good[2]]))
    assert [p.data for p in tickora.packets(path)] == [sent[0], sent[0], sent[1], sent[2]]
    assert [p.data for p in tickora.packets(path, group="239.1.2.3")] == sent[:3]
    assert [p.data for p in tickora.packets(path, group="239.9.9.9")] == [sent[0]]
    assert list(tickora.packets(path, port=1)) == []
    assert [p.data for p in tickora.packets(path, limit=3)] == [sent[0], sent[0], sent[1]]
    f = tickora.read_capture(path).faults
    assert f.packets == 4 and f.not_udp + f.truncated == len(odd) - 1


def test_a_cut_capture_gives_what_came_before_the_cut_and_a_warning(sent, tmp_path):
    whole = pcap.capture_bytes([pcap.frame(p) for p in sent])
    for name, data in (("cut.pcap", whole[:-30]), ("cut-header.pcap", whole[:-len(sent[-1]) - 50]),
                       ("cut.pcap.gz", pcap.gzip.compress(whole)[:-30])):
        cut = tmp_path / name
        cut.write_bytes(data)
        with pytest.warns(tickora.CutShortWarning) as seen:
            got = [p.data for p in tickora.packets(cut)]
        assert got == sent[:len(got)] and len(got) == len(sent) - 1, name
        assert [str(w.message).count("\n") for w in seen] == [0]
        assert str(seen[0].message).startswith(f"{cut}: the capture could not be read to its end")


def test_sources_and_what_is_not_a_capture(sent, tmp_path):
    path = tmp_path / "s.pcap"
    data = pcap.write(path, sent)
    with open(path, "rb") as f:
        assert [p.data for p in tickora.packets(f)] == sent
        assert not f.closed
    assert [p.data for p in tickora.packets(io.BytesIO(data))] == sent
    piped = subprocess.run(
        [sys.executable, "-c", "import tickora; print(sum(1 for _ in tickora.packets('-')))"],
        input=data, capture_output=True)
    assert piped.stdout == f"{len(sent)}\n".encode(), piped.stderr
    text = tmp_path / "notes.txt"
    text.write_text("not a capture\n" * 10)
    link = pcap.capture_bytes([]).replace(struct.pack("<I", 1), struct.pack("<I", 105), 1)
    (tmp_path / "wifi.pcap").write_bytes(link[:20] + struct.pack("<I", 105))
    for source, error, words in ((tmp_path / "missing.pcap", FileNotFoundError, "No such file"),
                                 (tmp_path, IsADirectoryError, "Is a directory"),
                                 (text, tickora.CaptureError, "not a capture"),
                                 (tmp_path / "wifi.pcap", tickora.CaptureError, "link type 105")):
        with pytest.raises(error, match=words) as raised:
            tickora.packets(source)
        assert isinstance(raised.value, tickora.CaptureError) and str(source) in str(raised.value)
    with open(text) as f, pytest.raises(TypeError, match="binary"):
        tickora.packets(f)
    with pytest.raises(ValueError, match="group must be an IPv4 address, not '239.1.2'"):
        tickora.packets(path, group="239.1.2")
