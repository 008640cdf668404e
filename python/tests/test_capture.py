"""read_capture against `tickora decode`, and what bad input gives."""
import errno
import gzip
import io
import json
import pickle
import struct
import subprocess
import sys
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


@pytest.mark.parametrize("layout", ["fo", "cm"])
def test_the_packets_the_layout_was_picked_from_as_the_tool_says_them(captures, layout):
    """picked_from is what `tickora decode` says: the first 64 packets, no
    more than the limit; none in a capture with no packet to pick from, and
    None when the layout was given."""
    for limit, group in ((0, None), (2, None), (1, None), (100, None), (0, "239.9.9.9")):
        c = tickora.read_capture(captures[layout], limit=limit, group=group)
        options = ["--limit", limit] + (["--group", group] if group else [])
        said = tool("decode", captures[layout], *options).stderr.decode().splitlines()[1]
        if c.picked_from:
            assert said == (f"tickora decode: layout: {c.layout.replace('fo', 'F&O').upper()} "
                            f"(picked from the first {c.picked_from} "
                            f"{'packet' if c.picked_from == 1 else 'packets'})")
        else:
            assert said == "tickora decode: layout: F&O (no packets to pick from; the default)"
        assert c.picked_from == min(limit or 64, 64, 0 if group else 300), (limit, group)
        assert c.layout == (layout if c.picked_from else "fo")
    assert tickora.read_capture(captures[layout], layout=layout).picked_from is None


def payloads(path):
    """The UDP payloads of a pcap file of Ethernet, IPv4 (no options), UDP frames."""
    data = open(path, "rb").read()
    at, out = 24, []
    while at + 16 <= len(data):
        caplen = struct.unpack_from("<I", data, at + 8)[0]
        out.append(data[at + 16 + 42: at + 16 + caplen])
        at += 16 + caplen
    return out


def test_a_file_that_is_no_capture_raises_an_oserror_naming_it(tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a capture\n" * 10)
    empty = tmp_path / "empty.pcap"
    empty.write_bytes(b"")
    cases = [(tmp_path / "missing.pcap", FileNotFoundError, errno.ENOENT),
             (tmp_path, IsADirectoryError, errno.EISDIR),
             (text, tickora.CaptureError, None), (empty, tickora.CaptureError, None)]
    for path, error, code in cases:
        with pytest.raises(error) as raised:
            tickora.read_capture(path)
        e = raised.value
        assert isinstance(e, tickora.CaptureError) and isinstance(e, OSError), path
        assert str(e).startswith(f"{path}: ") and "\n" not in str(e)
        assert (e.errno, e.filename) == ((code, str(path)) if code else (None, None))
        # As it comes back from a Dask worker.
        again = pickle.loads(pickle.dumps(e))
        assert (type(again), str(again), again.errno) == (type(e), str(e), e.errno)


def test_a_capture_from_a_file_object_or_standard_input(captures, tmp_path):
    path = captures["fo"]
    expected = tickora.read_capture(path)
    data = path.read_bytes()

    def same(c):
        return all(getattr(c, k).equals(getattr(expected, k)) for k in ("mbp", "ticker", "spot")) \
            and c.faults == expected.faults

    with open(path, "rb") as f:
        c = tickora.read_capture(f)
        assert same(c) and c.path == str(path) and not f.closed
    standing = io.BytesIO(b"head" + data)
    standing.read(4)  # read from where it stands
    c = tickora.read_capture(standing)
    assert same(c) and c.path == "<file object>"
    gz = tmp_path / "fo.pcap.gz"
    gz.write_bytes(gzip.compress(data))
    with gzip.open(gz) as f:
        assert same(tickora.read_capture(f))
    # Gzipped, as a path (the decoding library inflates it) or as a stream.
    for source in (gz, io.BytesIO(gz.read_bytes())):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert same(tickora.read_capture(source))
    # A limit: the library stops reading long before the end.
    assert tickora.read_capture(io.BytesIO(data * 20), limit=3).faults.packets == 3

    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, b):
            raise OSError(errno.EIO, "the disk went away")

    with pytest.raises(OSError, match="the disk went away"):
        tickora.read_capture(Failing())
    with pytest.raises(tickora.CaptureError, match="<file object>: not a capture"):
        tickora.read_capture(io.BytesIO(b"not a capture" * 10))
    with open(tmp_path / "text", "w+") as text, pytest.raises(TypeError, match="binary"):
        tickora.read_capture(text)
    with pytest.raises(TypeError, match="path"):
        tickora.read_capture(17)
    piped = subprocess.run([sys.executable, "-c",
                            "import tickora; print(tickora.read_capture('-'))"],
                           input=data, capture_output=True)
    assert piped.stdout.decode() == repr(expected).replace(repr(str(path)), "'-'") + "\n"


def test_a_cut_capture_gives_what_came_before_the_cut_and_a_warning(captures, tmp_path):
    whole = open(captures["fo"], "rb").read()
    full = tickora.read_capture(captures["fo"])
    cut = tmp_path / "cut.pcap"
    cut.write_bytes(whole[:-30])
    cut_gz = tmp_path / "cut.pcap.gz"
    cut_gz.write_bytes(gzip.compress(whole)[:-30])
    for source, name in ((cut, str(cut)), (cut_gz, str(cut_gz)),
                         (io.BytesIO(cut_gz.read_bytes()), "<file object>")):
        with pytest.warns(tickora.CutShortWarning) as seen:
            c = tickora.read_capture(source)
        assert [str(w.message) for w in seen] == [
            f"{name}: the capture could not be read to its end (it is cut short, or holds a "
            "record that cannot be read); everything before that was read"]
        assert c.faults.cut_short and c.faults.packets == 299, name
        assert c.mbp.equals(full.mbp[full.mbp.packet < 300].reset_index(drop=True)), name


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


@pytest.mark.parametrize("data, layout, fault", [("fo", "cm", "extra_bytes"),
                                                  ("cm", "fo", "records_missing")])
def test_a_wrong_layout_given_is_said_in_a_warning_the_faults_and_the_repr(captures, data, layout,
                                                                          fault):
    with pytest.warns(tickora.LayoutWarning) as seen:
        wrong = tickora.read_capture(captures[data], layout=layout)
    assert wrong.layout == layout and getattr(wrong.faults, fault) > 0
    count = getattr(wrong.faults, fault)
    assert [str(w.message) for w in seen] == [
        f"{captures[data]}: {wrong.misfit}: its values are not the ones sent; layout=\"auto\" "
        "picks the layout that fits"]
    assert f"{count} " in wrong.misfit and f"the {layout!r} layout given" in wrong.misfit
    assert repr(wrong).endswith(f"malformed packets; {wrong.misfit})")
    assert issubclass(tickora.LayoutWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for fits in ("auto", data):
            right = tickora.read_capture(captures[data], layout=fits)
            assert right.misfit is None and right.faults.malformed == 0
            assert repr(right).endswith("0 malformed packets)")
    with pytest.raises(ValueError, match="layout"):
        tickora.read_capture(captures["cm"], layout="xx")


def test_prices_in_currency_units_only_when_asked(captures):
    wire = tickora.read_capture(captures["fo"])
    assert (wire.prices, wire.price_divisor) == ("wire", 100)
    for divisor in (100, 1000):
        c = tickora.read_capture(captures["fo"], prices="currency", price_divisor=divisor)
        assert (c.prices, c.price_divisor) == ("currency", divisor)
        for kind in ("mbp", "ticker", "spot"):
            old, new = getattr(wire, kind), getattr(c, kind)
            assert list(new.columns) == list(old.columns)
            for column in old.columns:
                if column.endswith("price") or column in ("ltp", "open", "high", "low", "close"):
                    assert old[column].dtype == "int32" and new[column].dtype == "float64"
                    assert (new[column] * divisor).round().astype("int32").equals(old[column])
                else:
                    assert new[column].equals(old[column]), column
    assert c.mbp.ltp.iloc[0] == wire.mbp.ltp.iloc[0] / 1000
    for bad in ({"prices": "cents"}, {"prices": "currency", "price_divisor": 0},
                {"price_divisor": -100}, {"price_divisor": "100"}, {"price_divisor": float("nan")}):
        with pytest.raises(ValueError, match="prices must be|price_divisor must be"):
            tickora.read_capture(captures["fo"], **bad)
