"""read_capture against `tickora decode`, and what bad input gives."""
import json
import struct
import warnings

import numpy as np
import pytest

import tickora
from conftest import tool
import pcap

JSON_KEYS = {"mbp": ["token", "ltp", "ltq", "volume", "buy_price", "buy_qty", "sell_price",
                     "sell_qty", "open", "high", "low", "close"],
             "ticker": ["token", "market_type", "fill_price", "fill_volume", "oi", "day_hi_oi",
                        "day_lo_oi"],
             "spot": ["name", "spot_price"]}


def json_rows(capture, *options):
    out = tool("decode", capture, "--format", "json", *options).stdout.decode()
    rows = {k: [] for k in JSON_KEYS}
    for line in out.splitlines():
        row = json.loads(line)
        row["time"] = round(row["time"] * 1e6)  # microseconds, as decoded
        rows[row.pop("kind")].append(row)
    return rows


def frame_rows(df, kind):
    rows = []
    for r in df.to_dict("records"):
        row = {"packet": int(r["packet"]), "time": r["time"].value // 1000}
        for key in JSON_KEYS[kind]:
            value = r[key]
            if value is not None and value is not np.nan and str(value) != "<NA>":
                row[key] = value if isinstance(value, str) else int(value)
        rows.append(row)
    return rows


@pytest.mark.parametrize("layout", ["fo", "cm"])
def test_rows_equal_the_tools_json_rows(captures, layout):
    c = tickora.read_capture(captures[layout])
    assert c.layout == layout
    expected = json_rows(captures[layout])
    for kind in JSON_KEYS:
        got = frame_rows(getattr(c, kind), kind)
        assert got == expected[kind], kind
        assert len(got) > 50
    assert str(c.mbp.time.dtype) == "datetime64[ns]"
    assert list(c.mbp.columns[:2]) == ["packet", "time"]
    assert c.faults == tickora.Faults(packets=300)
    # The depth levels: level 1 is the best of each side.
    assert (c.mbp.buy1_price == c.mbp.buy_price).all() and (c.mbp.sell1_qty == c.mbp.sell_qty).all()
    assert (c.mbp.buy2_price < c.mbp.buy1_price).all() and (c.mbp.sell2_price > c.mbp.sell1_price).all()


def test_group_port_and_limit_as_the_tool_has_them(captures):
    c = tickora.read_capture(captures["fo"], limit=5)
    assert c.faults.packets == 5 and c.mbp.packet.max() == 5
    assert frame_rows(c.mbp, "mbp") == json_rows(captures["fo"], "--limit", "5")["mbp"]
    other = tickora.read_capture(captures["fo"], group="239.9.9.9", port=62625)
    assert other.faults.packets == 0 and other.faults.other_group == 300 and other.mbp.empty


def payloads(path):
    """The UDP payloads of a pcap file of Ethernet, IPv4 (no options), UDP frames."""
    data = open(path, "rb").read()
    at, out = 24, []
    while at + 16 <= len(data):
        caplen = struct.unpack_from("<I", data, at + 8)[0]
        out.append(data[at + 16 + 42: at + 16 + caplen])
        at += 16 + caplen
    return out


def test_a_file_that_is_no_capture_raises_naming_it(tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a capture\n" * 10)
    for path in (text, tmp_path / "missing.pcap", tmp_path):
        with pytest.raises(tickora.CaptureError, match=str(path)):
            tickora.read_capture(path)


def test_a_cut_capture_gives_what_came_before_the_cut_and_a_warning(captures, tmp_path):
    whole = open(captures["fo"], "rb").read()
    cut = tmp_path / "cut.pcap"
    cut.write_bytes(whole[:-30])
    with pytest.warns(tickora.CutShortWarning, match=str(cut)):
        c = tickora.read_capture(cut)
    full = tickora.read_capture(captures["fo"])
    assert c.faults.cut_short and c.faults.packets == 299
    assert c.mbp.equals(full.mbp[full.mbp.packet < 300].reset_index(drop=True))


def test_malformed_packets_are_counted_not_fatal(captures, tmp_path):
    good = payloads(captures["fo"])[:2]
    beyond = b"2\0\0\x01" + struct.pack(">H", 400) + b"abc"   # a block past the end
    bad_path = tmp_path / "malformed.pcap"
    pcap.write(bad_path, [good[0], b"2\0", beyond, good[1]])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        c = tickora.read_capture(bad_path, layout="fo")
    f = c.faults
    assert (f.packets, f.malformed, f.too_short, f.blocks_beyond_packet) == (4, 2, 1, 1)
    assert sorted(c.mbp.packet.unique()) == [1, 4]
    assert frame_rows(c.mbp, "mbp") == json_rows(bad_path, "--layout", "fo")["mbp"]


def test_a_wrong_layout_given_shows_in_the_faults(captures):
    wrong = tickora.read_capture(captures["fo"], layout="cm")
    assert wrong.layout == "cm"
    assert wrong.faults.malformed == 0 and wrong.faults.extra_bytes > 0
    wrong = tickora.read_capture(captures["cm"], layout="fo")
    assert wrong.faults.records_missing > 0
    assert tickora.read_capture(captures["cm"]).faults.malformed == 0
    with pytest.raises(ValueError, match="layout"):
        tickora.read_capture(captures["cm"], layout="xx")
