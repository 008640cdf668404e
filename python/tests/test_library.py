"""Library: every export of every profile, through its typed method and its
raw binding, with the values the C++ tests record (the golden cases that
the Linux build writes and the Windows host replays)."""
import ctypes
import importlib.metadata
import os
import re
import struct
from pathlib import Path

import numpy as np
import pytest

import tickora
from tickora.exports import EXPORTS, PROFILES, method_name
from conftest import BUILD, SOURCE, tool

GOLDEN = BUILD / "tests" / "win32" / "golden"


def export_table():
    """src/profiles/exports.txt: name -> (state, linux symbol, windows name, versions)."""
    table = {}
    for line in (SOURCE / "src" / "profiles" / "exports.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        f = line.split()
        table[f[0]] = (f[1], f[3], f[4], {p: v for p, v in zip(PROFILES, f[5:5 + len(PROFILES)]) if v != "-"})
    return table


def test_the_package_table_is_the_export_table():
    table = export_table()
    built = {n: t for n, t in table.items() if t[0] == "built"}
    assert set(EXPORTS) == set(built)
    for name, (symbol, _, _, versions) in EXPORTS.items():
        assert (symbol, versions) == (built[name][1], built[name][3]), name


def read_case(path):
    data, at = path.read_bytes(), 4
    assert data[:4] == b"TKG1"

    def u32():
        nonlocal at
        at += 4
        return struct.unpack_from("<I", data, at - 4)[0]

    def i32():
        return struct.unpack("<i", struct.pack("<I", u32()))[0]

    def text():
        nonlocal at
        n = u32()
        at += n
        return data[at - n: at]

    case = {"name": text().decode(), "export": text().decode(), "debug": i32()}
    case["args"] = [(u32(), i32()) for _ in range(u32())]
    areas = []
    for _ in range(u32()):
        size, fill = u32(), data[at]
        at += 1
        areas.append((size, fill, text(), text()))
    case["areas"], case["result"], case["console"] = areas, i32(), text()
    case["files"] = [(text().decode(), text()) for _ in range(u32())]
    return case


STAMP_KEYS = [(b"Current local time and date: ", 24), (b" in time ", 4)]


def mask(b):
    """Time stamps blanked, as the Windows host compares them."""
    b = bytearray(b)
    for key, width in STAMP_KEYS:
        for m in re.finditer(re.escape(key), bytes(b)):
            for i in range(m.end(), min(m.end() + width, len(b))):
                b[i] = ord("#")
    return re.sub(rb"\d\d([-:/])\d\d\1\d\d", b"##\\1##\\1##", bytes(b))


def whole(size, fill, prefix):
    return prefix + bytes([fill]) * (size - len(prefix))


@pytest.mark.parametrize("profile", PROFILES)
def test_every_golden_case_through_the_raw_bindings(profile, tmp_path, monkeypatch):
    windows = {t[2]: n for n, t in export_table().items()}
    lib = tickora.Library(profile)
    cases = sorted((GOLDEN / profile).glob("*.case"))
    assert cases, f"no golden cases in {GOLDEN / profile}: build the linux preset"
    called = set()
    for n, path in enumerate(cases):
        case = read_case(path)
        export = windows[case["export"]]
        work = tmp_path / str(n)
        work.mkdir()
        monkeypatch.chdir(work)
        areas = [ctypes.create_string_buffer(whole(size, fill, before), size)
                 for size, fill, before, _ in case["areas"]]
        args = [areas[v] if kind == 1 else v for kind, v in case["args"]]
        lib.setPrintDebug(case["debug"])
        with lib.console() as out:
            result = lib.raw[export](*args)
        lib.setPrintDebug(1)
        where = f"{profile} {case['name']}"
        assert result == case["result"], where
        for area, (size, fill, _, after) in zip(areas, case["areas"]):
            assert mask(area.raw) == mask(whole(size, fill, after)), where
        assert mask(out.bytes) == mask(case["console"]), where
        files = sorted((p.name, p.read_bytes()) for p in work.iterdir())
        assert [(mask(n.encode()), mask(b)) for n, b in files] == [
            (mask(n.encode()), mask(b)) for n, b in case["files"]], where
        called.add(export)
    # The rest are called below: the members, the data and the receivers.
    special = {"Ctickora()", "Ctickora::operator=", "ntickora", "recvData", "recvData2",
               "RecvDataAndProcessMBP"}
    assert called | special >= set(lib.exports()), profile


@pytest.fixture(scope="module")
def test_packet():
    """The library's own test packet: one F&O record of instrument 35001."""
    return tickora.Library("full").recvData2(0xF4A1, "239.1.2.3", 1)


@pytest.mark.parametrize("profile", PROFILES)
def test_typed_methods_give_the_known_values(profile, test_packet, in_tmp):
    lib = tickora.Library(profile)
    assert lib.getVersion() == 13307905 and lib.fntickora() == 42 and lib.ntickora == 0
    assert lib.AddTwoNos(-7) == -7 and lib.setPrintDebug(0) == 0
    this = lib.Ctickora()
    assert lib.Ctickora_assign(this, lib.Ctickora())
    with lib.console() as out:
        received = lib.recvData(0xF4A1, "239.1.2.3", 1)
    assert out.bytes == b"in debugtest \x02" and received.result == 0
    assert received.packet[:512] == test_packet == lib.recvData2(0xF4A1, "239.1.2.3", 1)
    p = test_packet
    with lib.console():
        t = lib.ProcessMBP(p)
    assert t.result == 476 and len(t.records) == 1
    r = t.records[0]
    assert (r["tr_code"], r["token"], r["ltp"], r["ltq"], r["volume"]) == (7208, 35001, 124450, 76,
                                                                           7001000)
    assert (r["open"], r["high"], r["low"], r["close"]) == (122000, 126000, -120000, 121000)
    assert list(r["depth_price"]) == [124400, 124395, 124390, 124385, 124380,
                                      124525, 124530, 124535, 124540, 124545]
    assert list(r["depth_qty"]) == [1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000]
    with lib.console():
        assert lib.RecvDataAndProcessMBP(0xF4A1, "239.1.2.3", 7208, 1).result == 476
        assert lib.GetLTP(p).tolist() == [(35001, 124450)]
        assert lib.GetLTP2(p).tolist() == [(35001, 124450)]
    if "GetMBP" in lib.exports():
        with lib.console() as out:
            depth = lib.GetMBP(p)
        assert b"ClosingPrice 121000" in out.bytes or profile == "mbp-only"
        row = depth.rows[0]
        assert (row["token"], row["ltp"], row["close"], row["indicator"]) == (35001, 124450, 121000,
                                                                              b"+")
        assert list(depth.depth_qty[0][:5]) == [1100, 1200, 1300, 1400, 1500]
        assert list(depth.depth_price[0][5:]) == [124525, 124530, 124535, 124540, 124545]
    with lib.console():
        buy_sell = lib.GetBuySell(p)
    expected = (35001, 124450, 124400, 124525) + ((1100, 1600) if profile not in (
        "mbp-only", "minimal") else ())
    assert buy_sell.tolist() == [expected]
    if "GetIvAnalysis" in lib.exports():
        with lib.console():
            assert lib.GetIvAnalysis(p).tolist() == [(35001, 124450, 76, 124400, 124525, 7001000)]
    if "GetTrCodesNew" in lib.exports():
        with lib.console():
            codes = lib.GetTrCodesNew(p)
        assert (codes.blocks, codes.codes) == (1, [7208])


def test_the_packages_version_is_the_libraries(in_tmp):
    assert tickora.__version__ == str(tickora.Library("full").getVersion())
    assert importlib.metadata.version("tickora") == tickora.__version__
    assert tool("--version").stdout == f"tickora {tickora.__version__}\n".encode()


def test_an_export_the_profile_lacks_names_the_profile():
    lib = tickora.Library("minimal")
    with pytest.raises(AttributeError, match="minimal profile does not export GetMBP"):
        lib.GetMBP(b"")
    with pytest.raises(tickora.ProfileError, match="mbp-only profile does not export ReadSpotPrice"):
        tickora.Library("mbp-only").ReadSpotPrice(b"")
    for profile in PROFILES:
        lib = tickora.Library(profile)
        for export, (_, _, _, versions) in EXPORTS.items():
            assert (export in lib.exports()) == (profile in versions)
            assert hasattr(lib, method_name(export)) == (profile in versions)


def test_spot_prices_and_texts_are_parsed(captures, in_tmp):
    from test_capture import payloads
    lib = tickora.Library("full")
    lib.setPrintDebug(0)
    c = tickora.read_capture(captures["fo"], limit=1)
    first = payloads(captures["fo"])[0]
    with lib.console():
        spot = lib.ReadSpotPrice(first)
    assert spot.result == len(c.spot)
    assert [price for _, price in spot.prices] == c.spot.spot_price.tolist()
    assert [name for name, _ in spot.prices] == [
        n.replace(" ", "").upper()[:20] for n in c.spot.name]
    with lib.console():
        table = lib.GetTickerAndMarketNew(first)
        image = lib.GetTickerAndMarket(first)
    assert table["token"].tolist() == c.ticker.token.tolist()
    assert table["day_lo_oi"].tolist() == c.ticker.day_lo_oi.tolist()
    assert image.tr_code == 7202 and image.records["fill_price"].tolist() == c.ticker.fill_price.tolist()
    with lib.console():
        text = lib.TextAppendTest()
    assert text.startswith("Test1,") and text.endswith(",Done") and len(text) == 76


def header_values(*headers):
    """The integer #defines of the public headers, evaluated."""
    values = {}
    for header in headers:
        text = (SOURCE / "include" / "tickora" / header).read_text().replace("\\\n", " ")
        for name, expression in re.findall(r"^#define (T\w+) ([^\n]+)$", text, re.M):
            expression = re.sub(r"/\*.*?\*/", "", expression).strip()
            try:
                values[name] = eval(expression, {}, dict(values))
            except (NameError, SyntaxError):
                pass
    return values


def test_the_package_sizes_are_the_headers():
    from tickora import sizes
    stated = header_values("tickora.h", "tickora_decode.h")
    own = {"RECV_AND_PROCESS_ELEMENTS"}  # stated in words: 14 elements
    for name in dir(sizes):
        if not name.isupper() or name in own:
            continue
        header = "TKD_" + name[len("DECODE_"):] if name.startswith("DECODE_") else "TICKORA_" + name
        assert getattr(sizes, name) == stated[header], name
