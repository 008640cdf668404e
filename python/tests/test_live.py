"""tickora.listen receiving a replay, in a private network namespace made
for the test (loopback alone, as the other live tests make it)."""
import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

import tickora
from conftest import SOURCE, TOOL

IN_NAMESPACE = SOURCE / "scripts" / "in_namespace.sh"


def listened(capture, *layout):
    """What listen printed and said while `capture` was replayed to it."""
    helper = Path(__file__).with_name("live_helper.py")
    done = subprocess.run([str(IN_NAMESPACE), sys.executable, str(helper), str(TOOL),
                           str(capture), "300", *layout], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done


def test_listen_yields_the_records_of_every_packet_sent(captures):
    done = listened(captures["cm"])
    assert done.stderr == ("tickora.listen 239.1.2.3:62625: received 300 datagrams, 0 dropped "
                           "by the kernel, 0 malformed\n")
    got = [json.loads(line) for line in done.stdout.splitlines()]
    expected = tickora.read_capture(captures["cm"])
    for kind in ("mbp", "ticker", "spot"):
        rows = [r for r in got if r["kind"] == kind]
        frame = getattr(expected, kind)
        assert len(rows) == len(frame), kind
        assert all(r["layout"] == "cm" for r in rows)
        assert [r["packet"] for r in rows] == frame.packet.tolist()
    mbp = [r for r in got if r["kind"] == "mbp"]
    assert [(r["token"], r["ltp"], r["buy_price"], r["sell_qty"]) for r in mbp] == list(
        zip(expected.mbp.token, expected.mbp.ltp, expected.mbp.buy_price, expected.mbp.sell_qty))
    spot = [r for r in got if r["kind"] == "spot"]
    assert [r["name"] for r in spot] == expected.spot.name.tolist()


def test_a_layout_given_that_does_not_fit_is_said_once(captures):
    done = listened(captures["cm"], "fo")
    said = [line for line in done.stderr.splitlines() if "LayoutWarning" in line]
    assert len(said) == 1, done.stderr
    assert re.search(r"LayoutWarning: 239\.1\.2\.3:62625: the data do not fit the 'fo' layout "
                     r"given \([1-9]\d* messages short of their records, \d+ holding bytes past "
                     r"them\): its values are not the ones sent", said[0]), said[0]
    assert done.stdout


BURST = """
import os, signal, subprocess, sys, threading, time
import tickora
tool, capture, reader = sys.argv[1], sys.argv[2], getattr(tickora, sys.argv[3])
def queued():
    # The receive queue of the port's socket, from /proc/net/udp.
    with open("/proc/net/udp") as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return sum(int(r[4].split(":")[1], 16) for r in rows if r[1].endswith(":F4A2"))
def replay():
    time.sleep(1)  # listen has joined the group by then
    subprocess.run([tool, "replay", capture, "--group", "239.1.2.4", "--port", "62626",
                    "--speed", "0"], check=True, capture_output=True)
    while queued():
        time.sleep(0.1)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=replay, daemon=True).start()
told, mbp = [], 0
received = reader("239.1.2.4", 62626, seconds=100, summary=told.append)
try:
    for got in received:
        mbp += len(got.mbp) if isinstance(got, tickora.LiveBatch) else got.kind == "mbp"
except KeyboardInterrupt:
    received.close()
print(told[0].received, told[0].dropped, mbp)
"""


@pytest.mark.parametrize("reader", ["listen", "listen_batches"])
def test_a_burst_is_accounted_for(tmp_path, reader):
    """Every datagram of a burst of 100,000 sent as fast as replay can is
    received or counted as dropped by the kernel; with none dropped, every
    market-by-price record arrives."""
    capture = tmp_path / "burst.pcap"
    subprocess.run([str(TOOL), "synth", str(capture), "--packets", "100000"], check=True,
                   capture_output=True)
    done = subprocess.run([str(IN_NAMESPACE), sys.executable, "-c", BURST, str(TOOL),
                           str(capture), reader], capture_output=True, text=True, timeout=150)
    assert done.returncode == 0, done.stderr
    received, dropped, mbp = map(int, done.stdout.split())
    assert received + dropped == 100000, (received, dropped)
    if dropped == 0:
        assert mbp == len(tickora.read_capture(capture).mbp)


def test_a_listen_summary_shows_its_fields():
    """Its repr names every field (and reads back as it); str() is the line
    listen prints."""
    s = tickora.ListenSummary("239.1.2.3:62625", 300, 2, 1)
    assert repr(s) == ("ListenSummary(where='239.1.2.3:62625', received=300, dropped=2, "
                       "malformed=1)")
    assert eval(repr(s), {"ListenSummary": tickora.ListenSummary}) == s
    assert str(s) == ("tickora.listen 239.1.2.3:62625: received 300 datagrams, 2 dropped by the "
                      "kernel, 1 malformed")
